#pragma once

// Reads the text of a SavedVariables file: a sequence of global assignments in a subset of Lua.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "savedvars/value.hpp"

namespace brondal::savedvars {

// Open table constructors allowed at once; one more is an error.
inline constexpr std::size_t MAX_TABLE_DEPTH = 200;

struct ParseError {
    std::string message;
    // Both 1-based; the column counts characters (an invalid UTF-8 sequence counts as one).
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    // "{message} at line {line}, column {column}"
    std::string to_text() const;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Parses the whole text; the first error ends the parse and nothing partial is returned. Texts larger
// than 1 GiB are refused as a fatal error (the file reader never hands over more than 256 MiB).
Expected<SavedVariables, ParseError> parse(std::string_view text);

}  // namespace brondal::savedvars
