#include "savedvars/interner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/fatal.hpp"
#include "savedvars/access.hpp"
#include "savedvars/key_hash.hpp"

namespace brondal::savedvars {

using detail::Access;

namespace {

// Far more distinct keys than a game file's records use, at 512 KiB of slots.
constexpr std::size_t MAX_TEXTS = std::size_t{1} << 15;
constexpr std::size_t MIN_SLOTS = 64;

constexpr std::uint64_t ADDRESS_MASK = (std::uint64_t{1} << 48) - 1;

const char* record_of(std::uint64_t slot) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slot & ADDRESS_MASK));
}

std::uint64_t slot_of(const char* record, std::uint64_t hash) {
    const auto address = reinterpret_cast<std::uintptr_t>(record);
    if (address > ADDRESS_MASK) fatal("an arena address does not fit in 48 bits");
    return (hash & ~ADDRESS_MASK) | address;
}

// The first and last `Word` of a text at least that long: two texts of one length up to twice the
// word's size are equal when these are.
template <typename Word>
std::pair<Word, Word> ends_of(std::string_view text) {
    Word first;
    Word last;
    std::memcpy(&first, text.data(), sizeof first);
    std::memcpy(&last, text.data() + text.size() - sizeof last, sizeof last);
    return {first, last};
}

// Whether the record holds exactly these bytes; key texts are short, and compare without a call.
bool holds(const char* record, std::string_view bytes) {
    const std::string_view text = Access::text_of_record(record);
    if (text.size() != bytes.size()) return false;
    if (text.size() > 16) return text == bytes;
    if (text.size() >= 8) return ends_of<std::uint64_t>(text) == ends_of<std::uint64_t>(bytes);
    if (text.size() >= 4) return ends_of<std::uint32_t>(text) == ends_of<std::uint32_t>(bytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != bytes[i]) return false;
    }
    return true;
}

}  // namespace

Interner::Interner(std::uint64_t seed, std::pmr::memory_resource& memory, std::size_t expected_texts)
    // At most half full, so that no text is moved before that many are kept.
    : seed_(seed), slots_(std::bit_ceil(std::clamp(expected_texts * 2, MIN_SLOTS, 2 * MAX_TEXTS)), &memory) {}

const char* Interner::intern(Arena& arena, std::string_view bytes) {
    const std::uint64_t hash = hash_text(bytes, seed_);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint64_t& slot = slots_[i];
        if (slot == 0) {
            const char* record = Access::new_key_text(arena, bytes, text_hash_of(hash));
            if (used_ == MAX_TEXTS) return record;
            slot = slot_of(record, hash);
            if (++used_ * 2 > slots_.size()) grow();
            return record;
        }
        if (((slot ^ hash) & ~ADDRESS_MASK) == 0 && holds(record_of(slot), bytes)) return record_of(slot);
    }
}

void Interner::grow() {
    std::pmr::vector<std::uint64_t> old(slots_.size() * 2, slots_.get_allocator());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
        // The slot counts stay far below 2^32, so the part of the hash that the record keeps places it.
        std::size_t i = Access::key_text_hash(record_of(slot)) & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace brondal::savedvars
