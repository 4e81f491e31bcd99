#include "app/commands/server_url.hpp"

#include <algorithm>

#include "common/unicode_space.hpp"

namespace brondal::app {
namespace {

constexpr std::string_view HTTPS = "https://";
constexpr std::string_view HTTP = "http://";

bool is_loopback_authority(std::string_view authority) {
    for (const std::string_view host : {"localhost", "127.0.0.1"}) {
        if (!authority.starts_with(host)) continue;
        const auto rest = authority.substr(host.size());
        // A host followed by anything other than nothing or ":digits", such as
        // "localhost.example", falls through and is refused.
        if (rest.empty()) return true;
        const auto port = rest.substr(1);
        if (rest.front() == ':' && !port.empty() &&
            std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> accepted_server_url(std::string_view url) {
    std::string_view address = trim_unicode_white_space(url);
    while (address.ends_with('/'))
        address.remove_suffix(1);
    if (address.starts_with(HTTPS)) return std::string(address);
    if (!address.starts_with(HTTP)) return std::nullopt;
    const auto rest = address.substr(HTTP.size());
    if (!is_loopback_authority(rest.substr(0, rest.find_first_of("/?#")))) return std::nullopt;
    return std::string(address);
}

}  // namespace brondal::app
