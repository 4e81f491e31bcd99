#pragma once

// A path as UTF-8 text and back: the one form in which paths are compared, shown and stored. Linux
// paths are bytes and pass through unchanged, bytes that are not UTF-8 included; Windows paths are
// UTF-16 and are converted.

#include <filesystem>
#include <string>
#include <string_view>

namespace brondal {

#ifdef _WIN32
using PathText = std::string;
#else
// No copy where the path's own bytes already are the text.
using PathText = const std::string&;
#endif

// Bind the result to `const auto&` when views into it outlive the expression.
inline PathText path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace brondal
