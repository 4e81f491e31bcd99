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
    // An aura addon's file: hundreds of displays under distinct names, each a deep table of settings with
    // long code strings and colours, and a cache of tens of thousands of spell names.
    Auras,
    // A damage meter's file: fight segments of actors and their spells keyed by id, deeply nested, with
    // long sequences of chart points and names, full of 17-digit floats, and a cache of tens of thousands of
    // spell names and player ids.
    Meter,
};
inline constexpr FileShape ALL_FILE_SHAPES[] = {FileShape::Characters, FileShape::Segments,
                                                FileShape::Records};
// The shapes of addons players really run, for files of a few megabytes.
inline constexpr FileShape ADDON_FILE_SHAPES[] = {FileShape::Auras, FileShape::Meter};
const char* shape_name(FileShape shape);

// A file of about `target_bytes` (it stops after the item that passes the target).
std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed, FileShape shape);
// The characters shape.
std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed);

}  // namespace brondal::bench
