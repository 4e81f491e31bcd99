#include "core/api/site_urls.hpp"

#include <algorithm>
#include <tuple>

#include "common/ascii.hpp"
#include "core/api/curl_url.hpp"

namespace brondal::core {

namespace {

// application/x-www-form-urlencoded: a space becomes "+", every byte but letters, digits and "*-._" a
// percent sign with two upper-case hex digits.
std::string form_encode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_ascii_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out += {'%', UPPER_HEX_DIGITS[byte >> 4], UPPER_HEX_DIGITS[byte & 0xF]};
        }
    }
    return out;
}

using Origin = std::tuple<std::string, std::string, std::string>;

std::optional<Origin> origin_of(std::string_view text) {
    const auto url = CurlUrl::parse(text);
    if (!url) return std::nullopt;
    auto scheme = url->part(CURLUPART_SCHEME);
    auto host = url->part(CURLUPART_HOST);
    auto port = url->part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{to_ascii_lower(std::move(*scheme)), to_ascii_lower(std::move(*host)), std::move(*port)};
}

}  // namespace

std::string my_data_url(const ApiClient& client) {
    return client.base() + "/me";
}

std::optional<std::string> authorize_url(const ApiClient& client, std::uint16_t port,
                                         std::string_view challenge, std::string_view state,
                                         std::optional<std::string_view> os) {
    auto url = CurlUrl::parse(client.base() + "/link/authorize");
    if (!url) return std::nullopt;
    // The host in lower case as a browser writes it; curl 7.88 cannot give international names in
    // punycode (CURLU_PUNYCODE fails), so those stay as written for the browser to convert.
    const auto host = url->part(CURLUPART_HOST);
    if (!host || !url->set(CURLUPART_HOST, to_ascii_lower(*host).c_str())) return std::nullopt;

    std::string query = "port=" + std::to_string(port) + "&challenge=" + form_encode(challenge) +
                        "&state=" + form_encode(state);
    if (os) query += "&os=" + form_encode(*os);
    // Curl would rewrite the escapes in lower case, so the query and fragment are joined here.
    const auto old_query = url->part(CURLUPART_QUERY);
    const auto fragment = url->part(CURLUPART_FRAGMENT);
    if (!url->set(CURLUPART_QUERY, nullptr) || !url->set(CURLUPART_FRAGMENT, nullptr)) return std::nullopt;
    auto text = url->part(CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!text) return std::nullopt;
    *text += "?" + (old_query ? *old_query + "&" : std::string()) + query;
    if (fragment) *text += "#" + *fragment;
    return text;
}

std::string done_url(const ApiClient& client, std::string_view result) {
    return client.base() + "/link/done?result=" + std::string(result);
}

bool same_origin(std::string_view a, std::string_view b) {
    const auto first = origin_of(a);
    return first && first == origin_of(b);
}

}  // namespace brondal::core
