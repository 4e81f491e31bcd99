#pragma once

// The one way a page record becomes the text of a command's answer or of an event's payload.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace brondal::app {

inline constexpr std::string_view INVALID_PATH_TEXT = "path contains invalid UTF-8 characters";

// The compact text of a record. Paths are kept as their bytes, so a path that is not valid UTF-8 fails
// the whole record with INVALID_PATH_TEXT.
Expected<std::string, std::string> write_compact_json(const nlohmann::ordered_json& record);

}  // namespace brondal::app
