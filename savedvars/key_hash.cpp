/*
 * Keyed hashes for table indexes, built on a multiply-and-fold step of the wyhash family.
 * hash_text hashes a text's bytes with a seed. hash_key_text remixes the low 32 bits of that hash
 * with a table's seed, so a string key is rehashed for each table without its bytes being read
 * again. hash_key_bits mixes a non-string key's bits with its kind. hash_key picks between the
 * two, and index_capacity sizes an index for a given entry count.
 */
#include "savedvars/key_hash.hpp"

#include <bit>
#include <cstring>

#include "savedvars/access.hpp"

namespace brondal::savedvars {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t MIX_A = 0xa0761d6478bd642fu;
constexpr std::uint64_t MIX_B = 0xe7037ed1a0b428dbu;
constexpr std::uint64_t MIX_C = 0x8ebc6af09c88c6e3u;

// Multiplies and folds the 128-bit product: the mixing step of the wyhash family.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    // The full 128-bit product is folded by XORing its halves, so both its high and low bits reach
    // the result.
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t read64(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint64_t read32(const char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

std::uint64_t hash_text(std::string_view text, std::uint64_t seed) {
    // Short texts (nearly every key) are read as two possibly overlapping words, without a loop.
    const char* bytes = text.data();
    const std::size_t size = text.size();
    // The seed enters both factors, so that no chosen word can zero a product whatever the seed.
    const std::uint64_t other = std::rotl(seed, 32) ^ MIX_B;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    // Size 10 reads bytes 0-7 and 2-9, and size 5 reads bytes 0-3 and 1-4. Size 3 packs bytes 0, 1
    // and 2 into one word; size 1 uses byte 0 three times. Size 0 leaves both words zero.
    if (size <= 16) {
        if (size >= 8) {
            first = read64(bytes);
            second = read64(bytes + size - 8);
        } else if (size >= 4) {
            first = read32(bytes);
            second = read32(bytes + size - 4);
        } else if (size > 0) {
            first = std::uint64_t{static_cast<unsigned char>(bytes[0])} << 16 |
                    std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
                    static_cast<unsigned char>(bytes[size - 1]);
        }
    } else {
        std::size_t left = size;
        // Each full 16-byte block before the last 1 to 16 bytes is folded into seed. The final
        // reads may overlap that block: for size 20 one block covers bytes 0-15, and the reads
        // then take bytes 4-11 and 12-19.
        while (left > 16) {
            seed = fold(read64(bytes) ^ seed ^ MIX_A, read64(bytes + 8) ^ other);
            bytes += 16;
            left -= 16;
        }
        first = read64(bytes + left - 16);
        second = read64(bytes + left - 8);
    }
    // The size enters the last fold, so "" and "\0" differ even though both leave first and second
    // at zero.
    return fold(fold(first ^ seed ^ MIX_A, second ^ other), size ^ MIX_C);
}

std::uint64_t hash_key_text(std::uint32_t text_hash, std::uint64_t table_seed) {
    return fold(text_hash ^ table_seed ^ MIX_A, std::rotl(table_seed, 32) ^ MIX_B);
}

std::uint64_t hash_key_bits(const Key& key, std::uint64_t table_seed) {
    const auto kind = static_cast<std::uint64_t>(key.kind());
    // The kind is folded in with the bits, so keys of different kinds whose bits agree still hash
    // apart.
    return fold(fold(detail::Access::bits(key) ^ table_seed ^ MIX_A, kind ^ MIX_B), MIX_C ^ table_seed);
}

std::uint64_t hash_key(const Key& key, IndexSeeds seeds) {
    if (key.kind() == Key::Kind::String) {
        // Narrowed with text_hash_of, this matches the 32-bit value the interner stores in a key
        // text record, so a looked-up string and an interned key hash alike.
        return hash_key_text(text_hash_of(hash_text(key.as_string(), seeds.text)), seeds.table);
    }
    return hash_key_bits(key, seeds.table);
}

// Size 10 keeps 16 slots, since 32 < 30 fails. Size 11 needs 32, since 32 < 33 holds and 64 < 33
// does not. The product size * 3 is computed in 64 bits so it cannot overflow.
std::uint32_t index_capacity(std::uint32_t size) {
    std::uint64_t capacity = 16;
    while (capacity * 2 < std::uint64_t{size} * 3)
        capacity *= 2;
    return static_cast<std::uint32_t>(capacity);
}

}  // namespace brondal::savedvars
