#pragma once

// UTF-8 checks and lossy decoding. Ill-formed input is replaced the way the Unicode standard recommends
// ("maximal subpart" practice): one U+FFFD for each maximal ill-formed subpart, so "\xE2\x82" followed
// by "A" gives one U+FFFD then "A", while "\xC0\xAF" gives two.

#include <cstddef>
#include <string>
#include <string_view>

namespace brondal {

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view bytes);

// The first character of `bytes` (which must not be empty): the length of a well-formed sequence, or of
// the maximal ill-formed subpart that stands for one U+FFFD.
struct Utf8Sequence {
    std::size_t length;
    bool valid;
};
Utf8Sequence next_utf8_sequence(std::string_view bytes);

// The bytes with every maximal ill-formed subpart replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

// The number of characters of the lossy decoding, each replacement counting as one.
std::size_t count_utf8_lossy_characters(std::string_view bytes);

}  // namespace brondal
