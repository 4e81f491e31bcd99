#pragma once

// Work on a task or a thread of its own gives its errors as values, but an allocation that fails or a
// library that gives up throws. Such an exception ends only that piece of work, as an error text: a
// command answers with it and a background tick ends like a failed one. A lock that the exception passed
// stays broken (common/locked.hpp), so a value it may have left half changed still ends the program.

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/expected.hpp"

namespace brondal::core {

inline constexpr std::string_view OUT_OF_MEMORY_TEXT =
    "The uploader ran out of memory. Close other programs and try again.";

inline std::string escaped_exception_text(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return std::string(OUT_OF_MEMORY_TEXT);
    return "Something went wrong in the uploader: " + std::string(error.what());
}

// Runs `work`, which gives an Expected<T, std::string> or nothing; an exception it throws becomes the
// error. Exceptions of other types (a thread's forced unwinding) pass through.
template <typename Work>
auto without_exceptions(Work&& work) {
    using Result = std::invoke_result_t<Work&>;
    using Outcome = std::conditional_t<std::is_void_v<Result>, Expected<void, std::string>, Result>;
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
            return Outcome{};
        } else {
            return Outcome(work());
        }
    } catch (const std::exception& error) {
        return Outcome(Unexpected(escaped_exception_text(error)));
    }
}

}  // namespace brondal::core
