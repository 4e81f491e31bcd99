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

std::uint64_t hash_key(const Key& key, std::uint64_t seed);
std::uint64_t hash_text(std::string_view text, std::uint64_t seed);

// The smallest power-of-two slot count that keeps an index of `size` entries at most two-thirds full.
std::uint32_t index_capacity(std::uint32_t size);

}  // namespace brondal::savedvars
