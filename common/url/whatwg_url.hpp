#pragma once

// The part of the WHATWG URL standard that the sign-in callback needs: parsing an http URL into its
// path segments and query, and percent-decoding.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brondal {

struct ParsedUrl {
    // Segments after dot-segment removal, percent escapes kept as written.
    std::vector<std::string> path;
    // The query without its "?", percent-encoded as the standard does; none when the URL has no "?".
    std::optional<std::string> query;
};

// Parses `url`, which must begin with "http://"; none when the standard's parser gives failure.
std::optional<ParsedUrl> parse_http_url(std::string_view url);

// Whether the host part of an http URL parses: a bracketed IPv6 address, an IPv4 address in any of its
// number forms, or a domain that survives percent-decoding, IDNA mapping and the forbidden-code-point
// check.
bool is_valid_special_host(std::string_view host);

// Appends `c`, as "%" and two upper-case hex digits when its byte is in `in_set`.
void append_encoded(std::string& out, char c, bool (*in_set)(unsigned char));

// Turns each "%" and two hex digits into that byte; other bytes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace brondal
