/*
 * Parses the single fields and timestamps of combat-log lines: integers, floats, unit references
 * and "month/day/year clock[offset]" times. parse_log_timestamp splits its text with take_until
 * and take_field and reads each part with parse_log_int or parse_log_float. It turns the date into
 * days with days_from_civil and adds the parts with checked arithmetic, so any overflow gives
 * none. parse_log_float hands range errors from from_chars to out_of_range_value, which returns
 * infinity or zero. LogTimestamps puts a one-entry cache, keyed on the last text, in front of
 * parse_log_timestamp, so lines within one second skip the full parse.
 */
#include "sources/stats/log_fields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/checked.hpp"
#include "common/numeric.hpp"
#include "common/unicode_space.hpp"

namespace brondal::sources::stats {

namespace {

// 128 bits hold any sum or product of the 64-bit values used here, so range checks can come after
// the arithmetic; __extension__ keeps the compiler quiet about the non-standard type.
__extension__ using Wide = __int128;

// from_chars reports overflow and underflow alike; the place of the first significant digit tells them
// apart. `text` is a whole number text of the float rule without a leading "+".
double out_of_range_value(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const auto e = text.find_first_of("eE");
    const auto mantissa = text.substr(0, e);
    // With no '.' the point is the mantissa's length, so `whole` is then the whole mantissa.
    const auto point = std::min(mantissa.find('.'), mantissa.size());
    const auto whole = mantissa.substr(0, point);
    const auto first_digit = whole.find_first_not_of('0');
    // The place of the first significant digit: 3 for "123.4", 1 for "5", and minus the count of
    // leading fraction zeros when the whole part is all zeros, as -2 for "0.001".
    std::int64_t magnitude;
    if (first_digit != std::string_view::npos) {
        magnitude = static_cast<std::int64_t>(whole.size() - first_digit);
    } else {
        const auto fraction = mantissa.substr(std::min(point + 1, mantissa.size()));
        magnitude = -static_cast<std::int64_t>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        auto digits = text.substr(e + 1);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        // An exponent past the 64-bit range is clamped to the limit of its own sign, which alone
        // then settles the result.
        if (error == std::errc::result_out_of_range) {
            exponent = digits.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                                               : std::numeric_limits<std::int64_t>::max();
        }
    }
    // The value lies in [10^(sum-1), 10^sum), so a positive sum can only mean overflow and any
    // other only underflow: "1e400" gives 1 + 400, infinity; "1e-400" gives 1 - 400, zero.
    const bool overflow = Wide{magnitude} + exponent > 0;
    const double result = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
}

// Rust-style checked arithmetic: none on overflow.
std::optional<std::int64_t> add(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    return a && b ? checked_add(*a, *b) : std::nullopt;
}

std::optional<std::int64_t> sub(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    return a && b ? checked_sub(*a, *b) : std::nullopt;
}

std::optional<std::int64_t> mul(std::optional<std::int64_t> a, std::int64_t b) {
    return a ? checked_mul(*a, b) : std::nullopt;
}

// The part of `text` before the first `separator`, which is removed from `text` with the part; none
// when the separator is missing.
std::optional<std::string_view> take_until(std::string_view& text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const auto part = text.substr(0, at);
    text.remove_prefix(at + 1);
    return part;
}

// The text up to the next separator or the end.
std::string_view take_field(std::string_view text, char separator) {
    return text.substr(0, text.find(separator));
}

}  // namespace

std::optional<std::int64_t> parse_log_int(std::string_view text) {
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    const std::size_t digits_from = text.starts_with('-') ? 1 : 0;
    // A "+" followed by "-" is rejected, as is a sign with no digits: "", "+" and "-" all give
    // none.
    if (text.size() <= digits_from || (plus && digits_from == 1)) return std::nullopt;
    // Up to 18 digits cannot leave the range: the short numbers of a log line skip from_chars' checks.
    if (const auto digits = text.substr(digits_from); digits.size() <= 18) {
        std::int64_t magnitude = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            // At most 18 digits stay below 10^18, well under the int64 maximum of about 9.2 *
            // 10^18, so neither this loop nor the negation can overflow.
            magnitude = magnitude * 10 + (c - '0');
        }
        return digits_from == 1 ? -magnitude : magnitude;
    }
    std::int64_t value;
    // Longer texts, such as 19 digits or many leading zeros, go to from_chars, which handles the
    // "-" itself and reports overflow and stray bytes.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_log_float(std::string_view text) {
    // from_chars takes no leading "+", so it is dropped here and "+-5" is refused.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    // from_chars also takes "nan(...)" and hexadecimal never (general format); the parenthesised form is
    // no part of the rule.
    if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
    double value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On a range error from_chars still sets `end` past the number it matched, so this check comes
    // first and only whole texts reach out_of_range_value.
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return out_of_range_value(text);
    if (error != std::errc()) return std::nullopt;
    return value;
}

bool is_unit_reference(std::string_view field) {
    if (field == "0000000000000000") return true;
    switch (field.empty() ? '\0' : field[0]) {
        case 'P':
            return field.starts_with("Player-") || field.starts_with("Pet-");
        case 'C':
            return field.starts_with("Creature-");
        case 'V':
            return field.starts_with("Vehicle-");
        case 'G':
            return field.starts_with("GameObject-");
        default:
            return false;
    }
}

// These must be exactly the first bytes that is_unit_reference accepts: '0' for the sixteen zeros
// and P, C, V and G for the prefixes.
bool may_begin_unit_reference(char first) {
    return first == '0' || first == 'P' || first == 'C' || first == 'V' || first == 'G';
}

double round_coordinate(double value) {
    // 12.345 gives 123.45, rounds to 123 and returns 12.3; 0.25 gives exactly 2.5, which rounds
    // away from zero to 3 and returns 0.3.
    return std::round(value * 10.0) / 10.0;
}

std::optional<std::size_t> find_offset_sign(std::string_view text) {
    const auto at = text.find_last_of("+-");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // 128 bits hold every intermediate of 64-bit inputs, so only the result needs a range check.
    const Wide shifted_year = month < 3 ? Wide{year} - 1 : Wide{year};
    // C++ division truncates toward zero, so the era is fixed up to floor division: year -1 gives
    // era -1 and year_of_era 399.
    Wide era = shifted_year / 400;
    if (shifted_year % 400 < 0) --era;
    const Wide year_of_era = shifted_year - 400 * era;
    // Years are counted from March, so March maps to 0 and February to 11, and (153 *
    // shifted_month + 2) / 5 counts the days of the months before it.
    const Wide shifted_month = (Wide{month} + 9) % 12;
    // For 1970-01-01: year 1969, era 4 and year_of_era 369 give 584388 + 134685 + 92 - 3 + 306 + 1
    // = 719469, so the constant makes that date 0.
    const Wide days = 146097 * era + 365 * year_of_era + year_of_era / 4 - year_of_era / 100 +
                      (153 * shifted_month + 2) / 5 + day - 719469;
    if (days < std::numeric_limits<std::int64_t>::min() || days > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(days);
}

std::optional<std::int64_t> parse_log_timestamp(std::string_view text) {
    text = trim_unicode_white_space(text);
    auto rest = text;
    // After trimming, the date is what comes before the first space; all after that space is the
    // clock with any offset.
    const auto date = take_until(rest, ' ');
    if (!date) return std::nullopt;
    const std::string_view time = rest;

    auto date_rest = *date;
    const auto month_text = take_until(date_rest, '/');
    const auto day_text = take_until(date_rest, '/');
    if (!month_text || !day_text) return std::nullopt;
    const auto month = parse_log_int(*month_text);
    const auto day = parse_log_int(*day_text);
    // The year runs to a third '/' or the end, so text after a third '/' is not read; the same
    // holds for a third ':' after the seconds.
    const auto year = parse_log_int(take_field(date_rest, '/'));
    if (!month || !day || !year) return std::nullopt;

    std::int64_t offset = 0;
    std::string_view clock = time;
    // A sign at position 0 belongs to the hours, not an offset. For "10:00:00.000-4" the sign is
    // at 12, and -4 gives an offset of -14400, which, once subtracted, turns local 10:00 into
    // 14:00 UTC.
    if (const auto sign = find_offset_sign(time); sign && *sign > 0) {
        const auto hours = parse_log_float(time.substr(*sign));
        if (!hours) return std::nullopt;
        offset = saturating_float_cast<std::int64_t>(std::round(*hours * 3600.0));
        clock = time.substr(0, *sign);
    }

    auto clock_rest = clock;
    const auto hours_text = take_until(clock_rest, ':');
    const auto minutes_text = take_until(clock_rest, ':');
    if (!hours_text || !minutes_text) return std::nullopt;
    const auto hours = parse_log_int(*hours_text);
    const auto minutes = parse_log_int(*minutes_text);
    const auto seconds_float = parse_log_float(take_field(clock_rest, ':'));
    if (!hours || !minutes || !seconds_float) return std::nullopt;
    // Flooring makes "05.999" count as 5 and "-0.5" as -1.
    const auto seconds = saturating_float_cast<std::int64_t>(std::floor(*seconds_float));

    const auto days = days_from_civil(*year, *month, *day);
    // Each step is checked, and a missing part or an overflow at any step carries none to the end.
    auto result = mul(days, 86400);
    result = add(result, mul(hours, 3600));
    result = sub(result, offset);
    result = add(result, mul(minutes, 60));
    return add(result, seconds);
}

std::optional<std::int64_t> LogTimestamps::parse(std::string_view text) {
    // A range is recorded only when time_ holds a value, so a hit never returns none.
    if (differs_only_in_fraction(text)) return time_;
    last_.assign(text);
    time_ = parse_log_timestamp(text);
    // The range is cleared before any early return, so a text that parses to none or has no '.'
    // never matches later.
    fraction_begin_ = fraction_end_ = 0;
    // The first '.' may lie in an offset such as "+5.5" rather than in the seconds; the probes
    // then give different times and no range is kept.
    const auto point = text.find('.');
    if (!time_ || point == std::string_view::npos) return time_;
    std::size_t end = point + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    // Each part of the rule grows or shrinks with the digits of a number, and those digits take part in one
    // number only: when the lowest and the highest digits give this time, so do all between. A long fraction
    // can round up to the next second and fails this.
    std::string probe = last_;
    // For "10:00:00.123" both ".000" and ".999" give 10:00:00, so any three digits do; a long run
    // of 9s can round to the next second as a double and fails the '9' probe.
    for (const char digit : {'0', '9'}) {
        std::fill(probe.begin() + static_cast<std::ptrdiff_t>(point + 1),
                  probe.begin() + static_cast<std::ptrdiff_t>(end), digit);
        if (parse_log_timestamp(probe) != time_) return time_;
    }
    fraction_begin_ = point + 1;
    fraction_end_ = end;
    return time_;
}

bool LogTimestamps::differs_only_in_fraction(std::string_view text) const {
    // The range is held as positions in last_, so only a text of the same length can match.
    if (fraction_begin_ == fraction_end_ || text.size() != last_.size()) return false;
    const std::string_view last = last_;
    if (text.substr(0, fraction_begin_) != last.substr(0, fraction_begin_) ||
        text.substr(fraction_end_) != last.substr(fraction_end_)) {
        return false;
    }
    // Only digits may differ, since any other byte there could change how the text parses.
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(fraction_begin_),
                       text.begin() + static_cast<std::ptrdiff_t>(fraction_end_),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace brondal::sources::stats
