#pragma once

// The error of a result that a test expects to have failed. `result.error()` on a result that holds a
// value ends the whole test binary, so a regression there would hide every later case; this fails only
// the calling case, shows the value it got, and lets the case go on with an empty error.
//
// It lives beside `Expected` in namespace brondal, so every test finds it without a using-declaration.

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <type_traits>

#include "common/expected.hpp"

namespace brondal {

template <typename T, typename E>
E error_of(const Expected<T, E>& result, std::source_location where = std::source_location::current()) {
    static_assert(std::is_default_constructible_v<E>, "error_of needs an empty error to go on with");
    if (!result) return result.error();
    std::string got = "a value";
    if constexpr (!std::is_void_v<T>) got = ::testing::PrintToString(*result);
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "expected an error, got " << got;
    return E{};
}

}  // namespace brondal
