#pragma once

// The text of settings.json: one pretty-printed JSON object with the fields of `Settings` in order.

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "core/state/settings.hpp"

namespace brondal::core {

// The settings held by `text`, or none when any part of it is not what the format allows (the object
// form or the array form of the six fields).
std::optional<Settings> read_settings_text(std::string_view text);

// The file's bytes; an error when a text other than a `lastUploaded` path is not valid UTF-8.
Expected<std::string, std::string> write_settings_text(const Settings& settings);

}  // namespace brondal::core
