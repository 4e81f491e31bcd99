/*
 * Decides whether the host of a special URL is valid, following the URL standard's host steps
 * without building the serialized host. A host in brackets must be a valid IPv6 address. Any other
 * host is percent-decoded, must be UTF-8, and is mapped to ASCII: by lowercasing when it is plain
 * ASCII without an "xn--" label, otherwise through libidn2. The mapped host must be non-empty and
 * free of forbidden code points. When its last label looks numeric, it must also be a valid IPv4
 * address.
 */
#include "common/url/whatwg_url.hpp"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.hpp"
#include "common/utf8.hpp"

namespace brondal {
namespace {

// Values above 2^32 are kept saturated: they only ever need to fail the range checks.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int radix = 10;
    // A "0x" or "0X" prefix means hex and any other leading 0 means octal: "0x1F" is 31, "010" is
    // 8, and "09" fails. A lone "0" stays decimal, and a bare "0x" gives 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = parse_ascii_hex_digit(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // Once the value passes 2^40 it stops growing. This stays far below 2^64, and any such
        // value already fails every range check.
        value = value > (1ULL << 40)
                    ? value
                    : value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

bool ends_in_a_number(std::string_view host) {
    auto parts = split(host, '.');
    // One trailing dot is ignored, so "a.123." ends in "123"; a host of only "." has an empty last
    // label and gives false.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    bool all_digits = !last.empty();
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(c);
    // A label such as "0x" or "010" also counts as a number, so the host must then pass the IPv4
    // check.
    return all_digits || parse_ipv4_number(last).has_value();
}

bool is_valid_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // Up to four parts are allowed. An empty part, as in "1..2", fails when it is parsed.
    if (parts.size() > 4) return false;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return false;
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return false;
    }
    // The last number fills the bytes the others leave: with 4 parts the limit is 2^8, with 2
    // parts it is 2^24, so "1.65536" is valid; with 1 part it is 2^32.
    std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
    return numbers.back() < limit;
}

bool is_valid_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    auto at = [&](size_t i) { return i < input.size() ? input[i] : '\0'; };
    auto at_end = [&](size_t i) { return i >= input.size(); };
    // A leading "::" counts as the compressed run; a single leading ':' fails.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        compress = ++piece;
    }
    while (!at_end(p)) {
        // A ninth piece fails.
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compress) return false;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // A piece takes at most four hex digits; a fifth digit is then neither ':' nor the end, so
        // the address fails.
        while (length < 4 && !at_end(p) && is_ascii_hex_digit(at(p))) {
            value = value * 16 + static_cast<unsigned>(parse_ascii_hex_digit(at(p)));
            ++p;
            ++length;
        }
        // Dotted decimal at the end: the loop rewinds to the start of the piece and reads it again
        // as four decimal numbers. They need two free pieces, each number must be at most 255, and
        // a leading zero as in "01" fails.
        if (at(p) == '.' && !at_end(p)) {
            if (length == 0) return false;
            p -= length;
            if (piece > 6) return false;
            int numbers_seen = 0;
            while (!at_end(p)) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (at_end(p) || !is_ascii_digit(at(p))) return false;
                while (!at_end(p) && is_ascii_digit(at(p))) {
                    unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return false;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return false;
                    ++p;
                }
                // Two numbers make one 16-bit piece, which is why `piece` moves on after the
                // second and fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        // A colon must be followed by more text, so "1:" fails, while "1::" ends through the
        // compression branch.
        if (!at_end(p) && at(p) == ':') {
            ++p;
            if (at_end(p)) return false;
        } else if (!at_end(p)) {
            return false;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Without a compressed run, exactly eight pieces are needed.
    return compress.has_value() || piece == 8;
}

bool is_forbidden_domain_code_point(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = true;
    for (char c : domain)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    bool has_a_label = false;
    for (auto label : split(domain, '.')) {
        // The "xn" test ignores case by setting the 0x20 bit, so "XN--" counts too.
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
            label[3] == '-') {
            has_a_label = true;
        }
    }
    if (ascii && !has_a_label) {
        std::string lowered = domain;
        for (char& c : lowered) {
            c = to_ascii_lower(c);
        }
        return lowered;
    }
    // libidn2's TR46 non-transitional processing is the closest match Debian ships to the standard's
    // domain-to-ASCII; such hosts never occur in a real browser's callback.
    char* output = nullptr;
    // A libidn2 failure makes the host invalid. The library allocates the output, which is copied
    // and then freed.
    if (idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NONTRANSITIONAL) != IDN2_OK) return std::nullopt;
    std::string result(output);
    idn2_free(output);
    return result;
}

}  // namespace

bool is_valid_special_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // A lone "[" or a missing closing bracket fails before the IPv6 check.
        if (host.size() < 2 || host.back() != ']') return false;
        return is_valid_ipv6(host.substr(1, host.size() - 2));
    }
    std::string domain = percent_decode(host);
    if (!brondal::is_valid_utf8(domain)) return false;
    auto ascii = domain_to_ascii(domain);
    // Refuses a host that maps to nothing, as well as one that cannot be mapped.
    if (!ascii || ascii->empty()) return false;
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return false;
    }
    if (ends_in_a_number(*ascii)) return is_valid_ipv4(*ascii);
    return true;
}

}  // namespace brondal
