#include "common/unicode_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace brondal {
namespace {

// Bytes that are not UTF-8 come out as a negative code point, which is no space.
bool is_white_space(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    const auto size = static_cast<int32_t>(text.size());
    int32_t first = 0;
    while (first < size) {
        int32_t next = first;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, size, c);
        if (!is_white_space(c)) break;
        first = next;
    }
    int32_t last = size;
    while (last > first) {
        int32_t previous = last;
        UChar32 c = 0;
        U8_PREV(text.data(), first, previous, c);
        if (!is_white_space(c)) break;
        last = previous;
    }
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

}  // namespace brondal
