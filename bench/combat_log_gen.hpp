#pragma once

// Writes realistic combat logs for the reader's benchmark: a raid of players with pets, creatures and
// vehicles, quoted names (some with commas), most events carrying the advanced block with positions
// (damage lines of about forty fields), and each player's COMBATANT_INFO line of 2-3 KB at every pull.
// Names of players, realms and creatures outside ASCII put a byte above 0x7F into about half the lines.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brondal::bench {

struct GeneratedLog {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t non_ascii_lines = 0;  // lines with a byte above 0x7F
    // The raid's player GUIDs, the characters a reader may track.
    std::vector<std::string> players;
};

// Writes at least `bytes` bytes of whole lines to `path`.
GeneratedLog generate_combat_log(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace brondal::bench
