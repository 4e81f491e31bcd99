#pragma once

// How messages name a SavedVariables file.

#include <string>

#include "core/game/detected_file.hpp"
#include "sources/source.hpp"

namespace brondal::core {

// "Stats: Name (RP-PvP)" for a character's file, with the realm's label, "Guild: account NAME" for an
// account's.
std::string file_label(const sources::Source& source, const DetectedFile& file);

}  // namespace brondal::core
