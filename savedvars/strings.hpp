#pragma once

// Texts of the SavedVariables syntax: quoted strings with their escapes, and long brackets.

#include <string>
#include <string_view>

namespace brondal::savedvars {

struct StringResult {
    enum class Status { Ok, Unterminated, InvalidHexEscape, DecimalEscapeTooLarge, InvalidEscape };
    Status status = Status::Ok;
    // Where an escape error is reported.
    const char* at = nullptr;
    // The byte after the backslash of an invalid escape.
    char escape = 0;
};

// Reads the quoted string whose opening quote is at `cursor` and moves `cursor` past it. `bytes` views
// its bytes: the input itself when it has no escape, otherwise `buffer`. `maybe_invalid` tells that they
// may not be valid UTF-8 (it stays false for plain ASCII).
StringResult read_short_string(const char*& cursor, const char* end, std::string& buffer,
                               std::string_view& bytes, bool& maybe_invalid);

// Whether "[", any number of "=" and "[" start at `cursor`.
inline bool at_long_bracket(const char* cursor, const char* end) {
    if (cursor == end || *cursor != '[') return false;
    const char* p = cursor + 1;
    while (p < end && *p == '=')
        ++p;
    return p < end && *p == '[';
}

// Reads the long bracket at `cursor` (at_long_bracket holds) and moves past its closing; false, and
// `cursor` unmoved, when it has none.
bool read_long_bracket(const char*& cursor, const char* end, std::string_view& content);

}  // namespace brondal::savedvars
