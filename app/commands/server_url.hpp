#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brondal::app {

inline constexpr std::string_view SERVER_URL_REFUSED =
    "The site address must start with https:// (http:// is only allowed for localhost).";

// The address without white space around it and without its trailing "/" characters, when it is one the
// uploader may send to: any "https://" address, or an "http://" one whose authority is exactly
// "localhost" or "127.0.0.1", with or without a port. None for any other.
std::optional<std::string> accepted_server_url(std::string_view url);

}  // namespace brondal::app
