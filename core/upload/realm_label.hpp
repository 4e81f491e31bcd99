#pragma once

// The realm's short label in a file's label, read by Unicode rules through ICU, which stays out of this
// header.

#include <string>
#include <string_view>

namespace brondal::core {

// The short label of a realm: its words (maximal runs of Unicode letters and digits, upper-cased by
// Unicode rules) give "RP-PvP" for the neighbours RP PVP or the word RPPVP, else "PvP", "PvE", "RP" or
// "Hardcore" for such a word, tried in that order; otherwise the realm text without white space around it.
std::string realm_label(std::string_view realm);

}  // namespace brondal::core
