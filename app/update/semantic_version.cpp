/*
 * Parses, orders and prints semantic versions. Parsing splits off the build part at the first '+',
 * then the pre-release part at the first '-' of what is left, then requires exactly three
 * dot-separated numbers. Because the build part is cut first, a hyphen inside it, as in
 * "1.2.3+b-c", stays in the build. Ordering compares the three numbers, then the pre-release
 * identifiers, then the build identifiers, each list field by field.
 */
#include "app/update/semantic_version.hpp"

#include <algorithm>
#include <charconv>

#include "common/ascii.hpp"

namespace brondal::app::update {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_ascii_digit);
}

bool is_identifier_char(char c) {
    return is_ascii_alphanumeric(c) || c == '-';
}

// A digit run longer than uint64 can hold, such as "99999999999999999999", makes from_chars report
// out of range, which yields the "too large" text.
Expected<std::uint64_t, std::string> read_number(std::string_view text, std::string_view what) {
    if (!is_digits(text)) return Unexpected("the " + std::string(what) + " version is not a number");
    if (text.size() > 1 && text.front() == '0')
        return Unexpected("the " + std::string(what) + " version has a leading zero");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return Unexpected("the " + std::string(what) + " version is too large");
    return value;
}

// Each identifier must be nonempty and use only ASCII letters, digits and '-'. Leading zeros are
// refused only in numeric pre-release identifiers, so "+007" parses but "-01" does not.
Expected<std::vector<std::string>, std::string> read_identifiers(std::string_view text, bool pre_release) {
    const std::string_view part = pre_release ? "pre-release" : "build";
    std::vector<std::string> identifiers;
    for (const auto identifier : split(text, '.')) {
        if (identifier.empty()) return Unexpected("empty identifier in the " + std::string(part) + " part");
        if (!std::ranges::all_of(identifier, is_identifier_char))
            return Unexpected("unexpected character in the " + std::string(part) + " part");
        if (pre_release && is_digits(identifier) && identifier.size() > 1 && identifier.front() == '0')
            return Unexpected("leading zero in a numeric pre-release identifier");
        identifiers.emplace_back(identifier);
    }
    return identifiers;
}

// Digit strings by value (leading zeros of build identifiers aside), then by their text.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view text) {
        const auto first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : text.substr(first);
    };
    const auto a_value = strip(a);
    const auto b_value = strip(b);
    if (a_value.size() != b_value.size()) return a_value.size() <=> b_value.size();
    if (const auto order = a_value.compare(b_value); order != 0) return order <=> 0;
    return a.compare(b) <=> 0;
}

// Numeric identifiers rank below text ones. When one list is a prefix of the other, the longer
// ranks higher, so "alpha" < "alpha.1".
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool a_numeric = is_digits(a[i]);
        const bool b_numeric = is_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_numeric && b_numeric)
            order = compare_numeric(a[i], b[i]);
        else if (a_numeric != b_numeric)
            order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = a[i].compare(b[i]) <=> 0;
        if (order != 0) return order;
    }
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& identifiers) {
    std::string text;
    for (const auto& identifier : identifiers)
        text += (text.empty() ? "" : ".") + identifier;
    return text;
}

}  // namespace

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    // A release ranks above any pre-release with the same numbers.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
    // Builds take part in the order. An empty build list compares below any nonempty one, so
    // "0.3.11" < "0.3.11+build.1", and versions that differ only in build are not equal.
    return compare_identifiers(a.build, b.build);
}

Expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = TRY(read_identifiers(core.substr(plus + 1), false));
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = TRY(read_identifiers(core.substr(dash + 1), true));
        core = core.substr(0, dash);
    }
    const auto numbers = split(core, '.');
    if (numbers.size() != 3)
        return Unexpected(std::string("a version needs three numbers, major.minor.patch"));
    version.major = TRY(read_number(numbers[0], "major"));
    version.minor = TRY(read_number(numbers[1], "minor"));
    version.patch = TRY(read_number(numbers[2], "patch"));
    return version;
}

// Strips every leading 'v': "vv0.4.0" gives "0.4.0", and "v" gives an empty view.
std::string_view without_v_prefix(std::string_view text) {
    const auto first = text.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string to_string(const SemanticVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) text += "-" + join(version.pre_release);
    if (!version.build.empty()) text += "+" + join(version.build);
    return text;
}

}  // namespace brondal::app::update
