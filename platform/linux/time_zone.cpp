#include "platform/time_zone.hpp"

#include "platform/linux/time_zone.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "common/ascii.hpp"

namespace brondal::platform {
namespace {

constexpr std::string_view ZONEINFO = "zoneinfo/";

// "/usr/share/zoneinfo/Europe/Berlin" names the zone "Europe/Berlin".
std::optional<std::string> zone_after_zoneinfo(std::string_view path) {
    size_t at = path.rfind(ZONEINFO);
    if (at == std::string_view::npos || at + ZONEINFO.size() == path.size()) return std::nullopt;
    return std::string(path.substr(at + ZONEINFO.size()));
}

// The blanks trimmed from around a zone name: unlike ASCII_SPACES, not the form feed.
constexpr std::string_view BLANKS = " \t\r\n";

}  // namespace

std::optional<std::string> time_zone_name(std::optional<std::string_view> tz, const TimeZoneFiles& files) {
    if (tz) {
        // POSIX allows a leading ":" before a zone name or a zone file path.
        std::string_view name = trim_ascii(tz->starts_with(':') ? tz->substr(1) : *tz, BLANKS);
        if (!name.starts_with('/') && !name.empty()) return std::string(name);
        if (auto zone = zone_after_zoneinfo(name)) return zone;
    }
    std::error_code error;
    auto target = std::filesystem::read_symlink(files.localtime, error);
    if (!error) {
        if (auto zone = zone_after_zoneinfo(target.native())) return zone;
    }
    std::ifstream file(files.timezone);
    std::string line;
    if (file && std::getline(file, line)) {
        std::string_view name = trim_ascii(line, BLANKS);
        if (!name.empty()) return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> local_time_zone_name() {
    const char* tz = std::getenv("TZ");
    return time_zone_name(tz ? std::optional<std::string_view>(tz) : std::nullopt, TimeZoneFiles{});
}

}  // namespace brondal::platform
