#pragma once

// Where Linux names the local time zone, as a seam for tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brondal::platform {

struct TimeZoneFiles {
    std::filesystem::path localtime = "/etc/localtime";
    std::filesystem::path timezone = "/etc/timezone";
};

// From `tz` (the TZ variable) when set and not empty, else the zone that `files.localtime` links to,
// else the first line of `files.timezone`; none when none of them names a zone.
std::optional<std::string> time_zone_name(std::optional<std::string_view> tz, const TimeZoneFiles& files);

}  // namespace brondal::platform
