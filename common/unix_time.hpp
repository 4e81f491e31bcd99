#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace brondal {

// The system clock in whole seconds since 1970-01-01 UTC, rounded down; 0 for a clock set before 1970.
inline std::int64_t seconds_since_1970() {
    const auto seconds =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::max<std::int64_t>(seconds.count(), 0);
}

}  // namespace brondal
