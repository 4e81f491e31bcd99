#include "common/url/whatwg_url.hpp"

#include "common/ascii.hpp"

namespace brondal {
namespace {

// Bytes percent-encoded in a query are controls, space, each byte from 0x7F up and the five listed
// marks. "?" and "/" stay, so "c d'?" becomes "c%20d%27?".
bool in_query_set(unsigned char c) {
    return c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}
bool in_path_set(unsigned char c) {
    return c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
           c == '`' || c == '{' || c == '}';
}

// These run on the already-encoded segment, so "%2E" and "%2e" both count as a dot.
bool is_single_dot(std::string_view segment) {
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}
bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
           equals_ignoring_ascii_case(segment, "%2e.") || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// An empty port passes, as in "host:". The check after each digit stops long inputs before they
// can grow the value, so "99999" fails at its fifth digit.
bool is_valid_port(std::string_view port) {
    unsigned long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

// The host state: the host, then an optional ":" and port, of an authority without its user info.
bool is_valid_host_and_port(std::string_view host_and_port) {
    bool inside_brackets = false;
    for (size_t i = 0; i < host_and_port.size(); ++i) {
        char c = host_and_port[i];
        if (c == ':' && !inside_brackets) {
            if (i == 0) return false;
            return is_valid_special_host(host_and_port.substr(0, i)) &&
                   is_valid_port(host_and_port.substr(i + 1));
        }
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
    }
    return is_valid_special_host(host_and_port);
}

}  // namespace

void append_encoded(std::string& out, char c, bool (*in_set)(unsigned char)) {
    auto byte = static_cast<unsigned char>(c);
    if (!in_set(byte)) {
        out.push_back(c);
        return;
    }
    out.push_back('%');
    out.push_back(UPPER_HEX_DIGITS[byte >> 4]);
    out.push_back(UPPER_HEX_DIGITS[byte & 0xF]);
}

std::optional<ParsedUrl> parse_http_url(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20)
        url.remove_suffix(1);
    std::string input;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }
    constexpr std::string_view SCHEME = "http://";
    if (input.compare(0, SCHEME.size(), SCHEME) != 0) return std::nullopt;
    std::string_view rest = std::string_view(input).substr(SCHEME.size());
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);

    size_t authority_end = rest.find_first_of("/\\?#");
    if (authority_end == std::string_view::npos) authority_end = rest.size();
    std::string_view authority = rest.substr(0, authority_end);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!is_valid_host_and_port(authority)) return std::nullopt;

    ParsedUrl parsed;
    std::string_view tail = rest.substr(authority_end);
    // The slash that ends the authority is skipped so the first segment starts after it. With no
    // path at all, the loop still runs once and yields one empty segment.
    size_t i = !tail.empty() && (tail[0] == '/' || tail[0] == '\\') ? 1 : 0;
    std::string segment;
    for (;; ++i) {
        bool at_end = i >= tail.size();
        char c = at_end ? '\0' : tail[i];
        bool slash = !at_end && (c == '/' || c == '\\');
        if (!at_end && !slash && c != '?' && c != '#') {
            append_encoded(segment, c, in_path_set);
            continue;
        }
        // A ".." drops the last segment but never goes past the root. As the final segment it adds
        // an empty one, so "/callback/.." gives {""} and "/callback/." gives {"callback", ""}.
        if (is_double_dot(segment)) {
            if (!parsed.path.empty()) parsed.path.pop_back();
            if (!slash) parsed.path.emplace_back();
        } else if (is_single_dot(segment)) {
            if (!slash) parsed.path.emplace_back();
        } else {
            parsed.path.push_back(segment);
        }
        segment.clear();
        // Only "?", "#" or the end get here. After "?" the query runs up to "#", and any fragment
        // is dropped unread.
        if (slash) continue;
        if (c == '?') {
            std::string query;
            for (++i; i < tail.size() && tail[i] != '#'; ++i)
                append_encoded(query, tail[i], in_query_set);
            parsed.query = std::move(query);
        }
        break;
    }
    return parsed;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie inside `text`, so a "%" with fewer than two bytes after it is
        // copied as it is. Decoding is a single pass, so "%2541" gives "%41".
        int high = i + 2 < text.size() ? parse_ascii_hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? parse_ascii_hex_digit(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace brondal
