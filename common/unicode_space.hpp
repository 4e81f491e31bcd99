#pragma once

// Unicode's white space (the White_Space property), through ICU, which stays out of this header.

#include <string_view>

namespace brondal {

// `text` without the Unicode white space at either end. Bytes that are not UTF-8 are not white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace brondal
