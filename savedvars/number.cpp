#include "savedvars/number.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "savedvars/access.hpp"
#include "savedvars/characters.hpp"

namespace brondal::savedvars {

using detail::Access;

namespace {

constexpr std::uint64_t INT64_LIMIT = std::numeric_limits<std::int64_t>::max();
constexpr double INFINITY_VALUE = std::numeric_limits<double>::infinity();
// The quiet NaN with the sign bit clear, whatever sign was written.
const double NAN_VALUE = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});

Value signed_integer(Arena& arena, std::uint64_t magnitude, bool negative) {
    const auto value = static_cast<std::int64_t>(magnitude);
    return Access::integer_value(arena, negative ? -value : value);
}

constexpr std::uint64_t POWERS_OF_TEN[] = {1,       10,        100,        1'000,      10'000,
                                           100'000, 1'000'000, 10'000'000, 100'000'000};

// The value of up to eight ASCII digits held in the high bytes of a word (the first digit lowest); low
// bytes that are zero count as leading zeros.
std::uint64_t digits_value(std::uint64_t word) {
    word = (word & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
    word = (word & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
    return (word & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
}

// Reads the digits at `cursor` eight at a time into `magnitude` (which wraps past 19 digits).
void read_digits(const char*& cursor, const char* end, std::uint64_t& magnitude) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - cursor >= 8) {
            std::uint64_t word;
            std::memcpy(&word, cursor, sizeof word);
            // Non-zero for each byte outside 0x30-0x39 (exact up to the first one, which is all that is
            // used: only a byte above 0xF9 carries into the next).
            const std::uint64_t other =
                ((word & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
                (((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u);
            if (other == 0) {
                magnitude = magnitude * POWERS_OF_TEN[8] + digits_value(word);
                cursor += 8;
                continue;
            }
            const int count = std::countr_zero(other) / 8;
            if (count > 0) {
                magnitude = magnitude * POWERS_OF_TEN[count] + digits_value(word << (8 * (8 - count)));
                cursor += count;
            }
            return;
        }
    }
    for (; cursor < end && is_ascii_digit(*cursor); ++cursor) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*cursor - '0');
    }
}

// Tells whether a float literal that the converter found out of range lies above the largest float
// (rather than below the smallest): whether its first significant digit stands at a positive power of
// ten.
bool above_range(std::string_view literal) {
    std::size_t i = 0;
    std::int64_t magnitude = 0;
    bool significant = false;
    while (i < literal.size() && literal[i] == '0')
        ++i;
    while (i < literal.size() && is_ascii_digit(literal[i])) {
        significant = true;
        ++magnitude;
        ++i;
    }
    if (significant) --magnitude;
    if (i < literal.size() && literal[i] == '.') {
        ++i;
        if (!significant) {
            while (i < literal.size() && literal[i] == '0') {
                --magnitude;
                ++i;
            }
            --magnitude;
        }
        while (i < literal.size() && is_ascii_digit(literal[i]))
            ++i;
    }
    std::int64_t exponent = 0;
    bool negative_exponent = false;
    if (i < literal.size()) {
        ++i;  // the exponent letter
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
            negative_exponent = literal[i++] == '-';
        for (; i < literal.size(); ++i) {
            // Saturates far beyond any float's range.
            if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
        }
    }
    return magnitude + (negative_exponent ? -exponent : exponent) > 0;
}

constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Game files write their floats as short decimals. With at most 15 digits and no exponent, the digits
// and the power of ten are both exact doubles, so one division rounds as correctly as the full
// conversion would (Clinger's fast path). False for every other literal.
bool short_decimal(std::string_view literal, double& value) {
    constexpr std::size_t MAX_DIGITS = 15;
    if (literal.size() > MAX_DIGITS + 1) return false;
    std::uint64_t digits = 0;
    std::size_t fraction_digits = 0;
    bool point = false;
    for (const char c : literal) {
        if (is_ascii_digit(c)) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            fraction_digits += point ? 1 : 0;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!point) return false;
    value = static_cast<double>(digits) / EXACT_POWERS_OF_TEN[fraction_digits];
    return true;
}

}  // namespace

NumberResult read_number(const char*& cursor, const char* end, Arena& arena, Value& out) {
    bool negative = false;
    if (*cursor == '-') {
        negative = true;
        ++cursor;
        while (cursor < end && (*cursor == ' ' || *cursor == '\t'))
            ++cursor;
    }

    if (end - cursor >= 2 && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
        cursor += 2;
        const char* digits = cursor;
        std::uint64_t magnitude = 0;
        bool too_large = false;
        for (int digit; cursor < end && (digit = parse_ascii_hex_digit(*cursor)) >= 0; ++cursor) {
            if (magnitude > (INT64_LIMIT - static_cast<std::uint64_t>(digit)) / 16) too_large = true;
            if (!too_large) magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
        }
        if (cursor == digits || too_large) return {NumberResult::Status::InvalidHex, {}};
        out = signed_integer(arena, magnitude, negative);
        return {};
    }

    if (end - cursor >= 3 && (*cursor == 'i' || *cursor == 'n') &&
        (std::memcmp(cursor, "inf", 3) == 0 || std::memcmp(cursor, "nan", 3) == 0) &&
        (end - cursor == 3 || !is_name_byte(cursor[3]))) {
        const bool infinite = cursor[0] == 'i';
        cursor += 3;
        out = Access::number_value(infinite ? (negative ? -INFINITY_VALUE : INFINITY_VALUE) : NAN_VALUE);
        return {};
    }

    // Integers, by far the most common numbers, are read in the same pass that finds their end.
    const char* run = cursor;
    std::uint64_t magnitude = 0;
    read_digits(cursor, end, magnitude);
    const bool integral = cursor == end || (*cursor != '.' && *cursor != 'e' && *cursor != 'E');
    while (!integral && cursor < end) {
        const char c = *cursor;
        if (is_ascii_digit(c) || c == '.') {
            ++cursor;
        } else if (c == 'e' || c == 'E') {
            ++cursor;
            if (cursor < end && (*cursor == '+' || *cursor == '-')) ++cursor;
        } else {
            break;
        }
    }
    const std::string_view literal(run, static_cast<std::size_t>(cursor - run));
    if (literal.empty() || (literal.size() == 1 && literal[0] == '.'))
        return {NumberResult::Status::ExpectedNumber, {}};

    if (integral) {
        constexpr std::size_t ALWAYS_FITS = 18;
        bool fits = literal.size() <= ALWAYS_FITS;
        if (!fits) {
            magnitude = 0;
            fits = true;
            for (const char c : literal) {
                const auto digit = static_cast<std::uint64_t>(c - '0');
                if (magnitude > (INT64_LIMIT - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
        }
        if (fits) {
            out = signed_integer(arena, magnitude, negative);
            return {};
        }
    }

    double value = 0;
    if (short_decimal(literal, value)) {
        out = Access::number_value(negative ? -value : value);
        return {};
    }
    const auto [stop, error] = std::from_chars(literal.data(), cursor, value, std::chars_format::general);
    if (stop != cursor || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return {NumberResult::Status::InvalidNumber, literal};
    }
    if (error == std::errc::result_out_of_range) value = above_range(literal) ? INFINITY_VALUE : 0.0;
    out = Access::number_value(negative ? -value : value);
    return {};
}

}  // namespace brondal::savedvars
