/*
 * Reads the two string forms of the text: quoted strings and long brackets. read_short_string asks
 * find_string_stop for the first stop after the opening quote. When that stop is the quote,
 * `bytes` views the input itself and nothing is copied. Otherwise the plain prefix goes into the
 * caller's buffer and read_escapes decodes the rest into it, so `bytes` views that buffer and
 * stays valid only until the buffer changes. Escape errors carry the position just past the bad
 * escape, while an unterminated string carries none.
 */
#include "savedvars/strings.hpp"

#include <cstring>

#include "savedvars/characters.hpp"

namespace brondal::savedvars {

using Status = StringResult::Status;

namespace {

// Goes on with a quoted string from its first backslash, collecting its bytes in `buffer`.
StringResult read_escapes(const char*& cursor, const char* end, char quote, std::string& buffer) {
    while (true) {
        if (cursor == end || *cursor == '\n') return {Status::Unterminated};
        const char c = *cursor;
        if (c == quote) {
            ++cursor;
            return {};
        }
        if (c != '\\') {
            // The plain run up to the next stop goes over whole.
            bool high = false;
            // The flag set here is dropped, because read_short_string marks every string with an
            // escape as maybe invalid anyway.
            const char* stop = find_string_stop(cursor + 1, end, quote, high);
            buffer.append(cursor, stop);
            cursor = stop;
            continue;
        }
        // A backslash as the last byte has no escape letter, so the string counts as unterminated
        // rather than as an invalid escape.
        if (end - cursor < 2) return {Status::Unterminated};
        const char escape = cursor[1];
        cursor += 2;
        switch (escape) {
            case '"':
            case '\'':
            case '\\':
                buffer += escape;
                break;
            case 'a':
                buffer += '\a';
                break;
            case 'b':
                buffer += '\b';
                break;
            case 'f':
                buffer += '\f';
                break;
            case 'n':
                buffer += '\n';
                break;
            case 'r':
                buffer += '\r';
                break;
            case 't':
                buffer += '\t';
                break;
            case 'v':
                buffer += '\v';
                break;
            case '\n':
            case '\r':
                // A line break of either order counts once.
                buffer += '\n';
                // LF CR and CR LF are taken as one break, but LF LF is not: the second LF is raw
                // and ends the string as unterminated.
                if (cursor < end && (*cursor == '\n' || *cursor == '\r') && *cursor != escape) ++cursor;
                break;
            case 'z':
                while (cursor < end && is_ascii_space(*cursor))
                    ++cursor;
                break;
            case 'x': {
                // Exactly two hex digits must follow, and `cursor` is just past the x. For the
                // text x = '\x4' the error is therefore at column 8, the 4.
                const int high = end - cursor >= 1 ? parse_ascii_hex_digit(cursor[0]) : -1;
                const int low = end - cursor >= 2 ? parse_ascii_hex_digit(cursor[1]) : -1;
                if (high < 0 || low < 0) return {Status::InvalidHexEscape, cursor};
                buffer += static_cast<char>(high * 16 + low);
                cursor += 2;
                break;
            }
            default: {
                if (!is_ascii_digit(escape)) return {Status::InvalidEscape, cursor, escape};
                int value = escape - '0';
                // At most three digits are read. \0651 gives 065, the byte A, and leaves 1 as
                // text; even 999 fits in int before the range check.
                for (int digits = 1; digits < 3 && cursor < end && is_ascii_digit(*cursor); ++digits) {
                    value = value * 10 + (*cursor++ - '0');
                }
                if (value > 255) return {Status::DecimalEscapeTooLarge, cursor};
                buffer += static_cast<char>(value);
                break;
            }
        }
    }
}

}  // namespace

StringResult read_short_string(const char*& cursor, const char* end, std::string& buffer,
                               std::string_view& bytes, bool& maybe_invalid) {
    const char quote = *cursor++;
    const char* start = cursor;
    cursor = find_string_stop(cursor, end, quote, maybe_invalid);
    if (cursor == end || *cursor == '\n') return {Status::Unterminated};
    if (*cursor == quote) {
        bytes = {start, static_cast<std::size_t>(cursor - start)};
        ++cursor;
        return {};
    }
    // Escapes make bytes of their own, checked as UTF-8 once the whole string is read.
    buffer.assign(start, cursor);
    const StringResult result = read_escapes(cursor, end, quote, buffer);
    bytes = buffer;
    maybe_invalid = true;
    return result;
}

bool read_long_bracket(const char*& cursor, const char* end, std::string_view& content) {
    const char* p = cursor + 1;
    std::size_t level = 0;
    for (; *p == '='; ++p)
        ++level;
    ++p;
    // Only the first line break is dropped; LF CR and CR LF count as one.
    if (p < end && (*p == '\n' || *p == '\r')) {
        const char first = *p++;
        if (p < end && (*p == '\n' || *p == '\r') && *p != first) ++p;
    }
    // Only a ] can begin a close, so memchr jumps between candidates. When none is left, the
    // bracket is unterminated and `cursor` stays where it was.
    for (const char* search = p; search < end;) {
        const auto* close =
            static_cast<const char*>(std::memchr(search, ']', static_cast<std::size_t>(end - search)));
        if (close == nullptr) return false;
        const char* after = close + 1;
        std::size_t equals = 0;
        while (after < end && *after == '=' && equals < level) {
            ++after;
            ++equals;
        }
        // A close needs exactly `level` = signs and then a ]. For [=[x]==]y]=] the ] after x meets
        // two = signs, and the next ] meets y. Only ]=] closes, giving x]==]y.
        if (equals == level && after < end && *after == ']') {
            content = {p, static_cast<std::size_t>(close - p)};
            cursor = after + 1;
            return true;
        }
        search = close + 1;
    }
    return false;
}

}  // namespace brondal::savedvars
