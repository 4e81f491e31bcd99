#pragma once

// Reads the text of a SavedVariables file: a sequence of global assignments in a subset of Lua.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "savedvars/text_source.hpp"
#include "savedvars/value.hpp"

namespace brondal::savedvars {

// Open table constructors allowed at once; one more is an error.
inline constexpr std::size_t MAX_TABLE_DEPTH = 200;

struct ParseError {
    std::string message;
    // Both 1-based; the column counts characters (an invalid UTF-8 sequence counts as one).
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // The parse needed more memory than its budget allows, or than the system had: not a fault at a place
    // in the text (line and column are 0), and reading the file again will not help.
    bool too_large = false;

    // "{message} at line {line}, column {column}"
    std::string to_text() const;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// The memory a parse may take beside its text: a multiple of the text's size, at least a floor for small
// files and at most a ceiling. Game files need about one text size; a file of nothing but tiny values
// needs over ten, and is refused as too large rather than taking the machine's memory.
inline constexpr std::size_t PARSE_MEMORY_PER_TEXT_BYTE = 4;
inline constexpr std::size_t MIN_PARSE_MEMORY_BUDGET = std::size_t{32} << 20;
inline constexpr std::size_t MAX_PARSE_MEMORY_BUDGET = std::size_t{1} << 30;
std::size_t parse_memory_budget(std::size_t text_bytes);

inline constexpr std::string_view PARSE_TOO_LARGE = "the file is too large to read within the memory limit";

// Parses the whole text; the first error ends the parse and nothing partial is returned. A parse that
// would need more than `memory_budget` bytes, or more than the system has, ends with the PARSE_TOO_LARGE
// error. The values live in large blocks from `memory`, which must outlive the result. Texts larger than
// 1 GiB are refused as a fatal error (the file reader never hands over more than 256 MiB).
Expected<SavedVariables, ParseError> parse(std::string_view text);
Expected<SavedVariables, ParseError> parse(
    std::string_view text, std::size_t memory_budget,
    std::pmr::memory_resource& memory = *std::pmr::new_delete_resource());
// The same parse, with the same result, of the text that `source` gives piece by piece: only a window of
// it is held at a time. Memory beside the values stays near one piece, unless a single token (a long
// string, say) or a failing parse needs more of the text at once. The budget is that of the source's
// expected size, and grows with the text as far as more is read.
Expected<SavedVariables, ParseError> parse(
    TextSource& source, std::pmr::memory_resource& memory = *std::pmr::new_delete_resource());

}  // namespace brondal::savedvars
