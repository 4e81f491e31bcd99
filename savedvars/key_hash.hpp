#pragma once

// The keyed hash of table keys. Each table draws its own seed, so a file cannot be written to make
// one table's index degrade into long probe chains.

#include <cstdint>
#include <string_view>

#include "savedvars/value.hpp"

namespace brondal::savedvars {

// An index slot that holds no entry.
inline constexpr std::uint32_t EMPTY_SLOT = 0xFFFFFFFF;

// Tables up to this many entries are searched without an index.
inline constexpr std::uint32_t MAX_UNINDEXED_SIZE = 8;

// An index hashes with two seeds: its table's own, and the file's seed of key texts. A text key is hashed
// once per file with the file's seed, when it is interned; each index mixes that hash with its own seed.
struct IndexSeeds {
    std::uint64_t table = 0;
    std::uint64_t text = 0;
};

std::uint64_t hash_key(const Key& key, IndexSeeds seeds);
std::uint64_t hash_text(std::string_view text, std::uint64_t seed);
// The part of a text's hash that its record keeps.
inline std::uint32_t text_hash_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash);
}
// A text key's index hash, from the file's hash of its text.
std::uint64_t hash_key_text(std::uint32_t text_hash, std::uint64_t table_seed);
// The index hash of every other key.
std::uint64_t hash_key_bits(const Key& key, std::uint64_t table_seed);

// The smallest power-of-two slot count that keeps an index of `size` entries at most two-thirds full.
std::uint32_t index_capacity(std::uint32_t size);

}  // namespace brondal::savedvars
