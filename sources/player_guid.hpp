#pragma once

#include <string_view>

namespace brondal::sources {

// "Player", a run of decimal digits and a run of hexadecimal digits, joined by "-"; nothing else.
bool is_player_guid(std::string_view text);

}  // namespace brondal::sources
