/*
 * Tells whether a text is a player GUID. After "Player-", the rest splits at its first dash into a
 * nonempty run of decimal digits and a nonempty run of hex digits. Any second dash then fails the
 * hex test.
 */
#include "sources/player_guid.hpp"

#include <algorithm>

#include "common/ascii.hpp"

namespace brondal::sources {

bool is_player_guid(std::string_view text) {
    constexpr std::string_view PREFIX = "Player-";
    if (!text.starts_with(PREFIX)) return false;
    text.remove_prefix(PREFIX.size());
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return false;
    const auto digits = text.substr(0, dash);
    const auto hex = text.substr(dash + 1);
    return !digits.empty() && !hex.empty() && std::all_of(digits.begin(), digits.end(), is_ascii_digit) &&
           std::all_of(hex.begin(), hex.end(), is_ascii_hex_digit);
}

}  // namespace brondal::sources
