/*
 * Reads the target the browser brings back to the loopback listener: query pairs are split on '&'
 * and '=' and decoded as form data, and a /callback request whose state matches becomes a code or
 * a denial.
 */
#include "core/sign_in/browser_callback.hpp"

#include "common/utf8.hpp"

namespace brondal::core {
namespace {

std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced) {
        if (c == '+') c = ' ';
    }
    // '+' becomes a space before percent decoding, so "a%2Bb+c" gives "a+b c"; bytes that decode
    // to invalid UTF-8 become U+FFFD.
    return to_utf8_lossy(percent_decode(spaced));
}

}  // namespace

std::optional<std::string> query_value(const ParsedUrl& url, std::string_view key) {
    if (!url.query) return std::nullopt;
    std::string_view rest = *url.query;
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        std::string_view name = pair.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (form_decode(name) == key) return form_decode(value);
    }
    return std::nullopt;
}

std::optional<BrowserCallback> parse_callback(std::string_view target, std::string_view state) {
    // The loopback origin lets the URL parser resolve the path, so "/a/../callback" counts as the
    // callback.
    auto url = parse_http_url("http://127.0.0.1" + std::string(target));
    if (!url || url->path.size() != 1 || url->path[0] != "callback") return std::nullopt;
    if (query_value(*url, "state") != state) return std::nullopt;
    auto code = query_value(*url, "code");
    auto error = query_value(*url, "error");
    if (code && !code->empty() && !error)
        return BrowserCallback{BrowserCallback::Kind::Code, std::move(*code)};
    // An error with no code is a denial even when its value is empty or it has no '='.
    if (!code && error) return BrowserCallback{BrowserCallback::Kind::Denied, {}};
    return std::nullopt;
}

}  // namespace brondal::core
