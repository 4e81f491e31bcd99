#pragma once

// Float-to-integer conversion without undefined behaviour on hostile input.

#include <cmath>
#include <concepts>
#include <limits>

namespace brondal {

// Truncates toward zero, saturating at the integer type's limits; NaN gives 0.
template <std::integral I>
I saturating_float_cast(double value) {
    constexpr double LOWEST = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double HIGHEST = static_cast<double>(std::numeric_limits<I>::max());
    if (std::isnan(value)) return 0;
    // min - 1 and max + 1 are the first floats whose truncation no longer fits (for 64-bit types the
    // sums round to the powers of two that bound the range, which saturate to the same result).
    if (value <= LOWEST - 1.0) return std::numeric_limits<I>::min();
    if (value >= HIGHEST + 1.0) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

// True for a finite float with no fractional part.
inline bool is_whole_float(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

}  // namespace brondal
