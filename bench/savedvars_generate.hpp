#pragma once

// Writes SavedVariables text the way the game lays it out, for benchmarks of the parser.

#include <cstddef>
#include <cstdint>
#include <string>

namespace brondal::bench {

// What fills the file; every shape has tab indentation, ["key"] = value lines and "-- [n]" after each
// positional value, as the game writes them.
enum class FileShape {
    // One nested table per character with sessions, counters and item lists: many integers, floats and
    // strings with escapes.
    Characters,
    // A long list of small tables of four numbers, each value on its own line.
    Segments,
    // Records of records, twelve levels deep, a few values at each level.
    Records,
};
inline constexpr FileShape ALL_FILE_SHAPES[] = {FileShape::Characters, FileShape::Segments,
                                                FileShape::Records};
const char* shape_name(FileShape shape);

// A file of about `target_bytes` (it stops after the item that passes the target).
std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed, FileShape shape);
// The characters shape.
std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed);

}  // namespace brondal::bench
