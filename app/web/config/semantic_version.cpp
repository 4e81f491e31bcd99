/*
 * Turns text such as "1.2.3-rc.1+build.7" into a SemanticVersion. The build part after the first
 * '+' is cut off first, then the pre-release part after the first '-' of what is left, and the
 * remainder must be exactly three dot-separated numbers. The helper functions check identifiers
 * and numbers. Any failure gives one error message that quotes the whole input.
 */
#include "app/web/config/semantic_version.hpp"

#include <charconv>
#include <vector>

namespace brondal::web {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
    // Refuses empty text, any non-digit, and a leading zero unless the number is just "0". For
    // example "01" fails but "0" passes.
    if (text.empty() || !all_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
    // from_chars reports an out-of-range error past the uint64 maximum, so "18446744073709551616"
    // is refused. The end check makes sure every character was consumed.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept: "rc..1" gives "rc", "" and "1", a trailing separator gives a trailing
// empty part, and "" gives one empty part. This is how valid_identifiers catches empty
// identifiers.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    for (std::string_view identifier : split(text, '.')) {
        if (identifier.empty()) return false;
        for (char c : identifier) {
            if (!is_identifier_char(c)) return false;
        }
        // The leading-zero rule is applied only to pre-release identifiers, so the build part
        // "001" is accepted while the pre-release "01" is refused.
        if (numeric_without_leading_zero && all_digits(identifier) && identifier.size() > 1 &&
            identifier[0] == '0')
            return false;
    }
    return true;
}

}  // namespace

Expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    // Captures the input by reference, so every refusal quotes the full original text, not the
    // part being checked.
    const auto invalid = [&] { return Unexpected("invalid semantic version: " + std::string(text)); };
    SemanticVersion version;
    std::string_view core = text;
    if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) return invalid();
        core = core.substr(0, plus);
    }
    // Searched only after the build part has been removed, so a hyphen inside the build part is
    // never taken as the start of a pre-release.
    if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) return invalid();
        core = core.substr(0, dash);
    }
    const std::vector<std::string_view> numbers = split(core, '.');
    if (numbers.size() != 3 || !parse_number(numbers[0], version.major) ||
        !parse_number(numbers[1], version.minor) || !parse_number(numbers[2], version.patch))
        return invalid();
    return version;
}

}  // namespace brondal::web
