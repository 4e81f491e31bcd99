#pragma once

// The tests that the combat-log reader applies to single fields and timestamps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brondal::sources::stats {

// An optional "+" or "-" and one or more decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_log_int(std::string_view text);

// A decimal number with optional sign, fraction and exponent, or inf, infinity or nan in any case.
std::optional<double> parse_log_float(std::string_view text);

// Sixteen "0" characters, or a Player-, Creature-, Pet-, Vehicle- or GameObject- reference.
bool is_unit_reference(std::string_view field);
// Whether a unit reference can begin with `first`: a cheap test before a quoted field is copied to ask.
bool may_begin_unit_reference(char first);

// Times ten, rounded with halves away from zero, divided by ten.
double round_coordinate(double value);

// The position of the last "+" or "-" in the text.
std::optional<std::size_t> find_offset_sign(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date (day counted from 1); none when the arithmetic
// leaves the signed 64-bit range. Months and days outside their calendar ranges go through the same
// arithmetic.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// Unix seconds of a line's timestamp, "month/day/year hours:minutes:seconds" with an optional offset in
// hours after the clock ("-4", "+5.5"); the clock counts as local time at that offset. None when the text
// does not fit or its time leaves the signed 64-bit range.
std::optional<std::int64_t> parse_log_timestamp(std::string_view text);

// `parse_log_timestamp` for the lines of a log in turn. Lines of one second differ only in the fraction of
// the second, which the whole seconds drop: a text that differs from the last one parsed only in those
// digits gets its time again.
class LogTimestamps {
  public:
    std::optional<std::int64_t> parse(std::string_view text);

  private:
    bool differs_only_in_fraction(std::string_view text) const;

    std::string last_;
    std::optional<std::int64_t> time_;
    // The digits after the first "." in `last_`; empty when no other digits are known to give `time_`.
    std::size_t fraction_begin_ = 0;
    std::size_t fraction_end_ = 0;
};

}  // namespace brondal::sources::stats
