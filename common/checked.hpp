#pragma once

// Integer arithmetic that reports overflow instead of wrapping or running into undefined behaviour:
// none when the exact result does not fit the type.

#include <concepts>
#include <optional>

namespace brondal {

template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <std::integral T>
constexpr std::optional<T> checked_sub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

}  // namespace brondal
