#pragma once

// What the browser brings back to the loopback listener at the end of a sign-in.

#include <optional>
#include <string>
#include <string_view>

#include "common/url/whatwg_url.hpp"

namespace brondal::core {

struct BrowserCallback {
    enum class Kind { Code, Denied };
    Kind kind;
    std::string code;  // the one-time code; empty for Kind::Denied

    friend bool operator==(const BrowserCallback&, const BrowserCallback&) = default;
};

// The decoded value of the first application/x-www-form-urlencoded pair of the query named `key`.
std::optional<std::string> query_value(const ParsedUrl& url, std::string_view key);

// The callback that a request for `target` carries, when it is one for the sign-in with `state`.
std::optional<BrowserCallback> parse_callback(std::string_view target, std::string_view state);

}  // namespace brondal::core
