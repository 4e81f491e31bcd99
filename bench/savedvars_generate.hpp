#pragma once

// Writes SavedVariables text the way the game lays it out, for benchmarks of the parser.

#include <cstddef>
#include <cstdint>
#include <string>

namespace brondal::bench {

// A stats-style file of about `target_bytes` (it stops after the character that passes the target):
// tab indentation, ["key"] = value, lines, "-- [n]" after array items, one nested table per character
// with sessions, counters and item lists, many integers, floats and strings with escapes.
std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed);

}  // namespace brondal::bench
