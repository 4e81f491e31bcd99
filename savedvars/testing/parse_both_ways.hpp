#pragma once

// Helpers of the parser tests: each gives the outcome of a parse as a value or a text to compare. Every
// text is parsed whole and again piece by piece, and both parses must agree.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "savedvars/parser.hpp"
#include "savedvars/testing/pieces.hpp"

namespace brondal::savedvars::test_support {

// Checks that reading `text` in pieces of each size gives what parsing it whole gives.
inline void expect_same_in_pieces(std::string_view text,
                                  std::initializer_list<std::size_t> piece_sizes = {1, 2, 3, 7, 64}) {
    const std::string expected = outcome_of(parse(text));
    for (const std::size_t piece_size : piece_sizes) {
        PieceSource source(text, piece_size);
        EXPECT_EQ(outcome_of(parse(source)), expected) << "in pieces of " << piece_size << " bytes";
    }
}

// The whole parse of `text`, once reading it in pieces has given the same.
inline Expected<SavedVariables, ParseError> parse_both_ways(std::string_view text) {
    expect_same_in_pieces(text);
    return parse(text);
}

// The value of `x` in the text "x = " followed by `value_text`, with the file kept alive beside it.
struct Parsed {
    SavedVariables file;
    const Value& value() const {
        static const Value nil;
        const Value* value = file.global("x");
        return value != nullptr ? *value : nil;
    }
};

inline Parsed parse_value_text(const std::string& value_text) {
    auto result = parse_both_ways("x = " + value_text);
    if (!result) ADD_FAILURE() << value_text << ": " << result.error().to_text();
    return {result ? std::move(*result) : SavedVariables()};
}

inline std::string json_of(const std::string& value_text) {
    const Parsed parsed = parse_value_text(value_text);
    if (parsed.file.global("x") == nullptr) return "<no value>";
    return parsed.value().to_json().dump();
}

inline std::string error_of(std::string_view text) {
    auto result = parse_both_ways(text);
    if (result) return "<parsed>";
    return result.error().to_text();
}

// Value texts come after "x = ", so their first byte is at column 5.
inline std::string value_error_of(const std::string& value_text) {
    return error_of("x = " + value_text);
}

// The JSON text of each global of a file, or the parse error.
inline std::string globals_of(const std::string& text) {
    auto parsed = parse_both_ways(text);
    if (!parsed) return parsed.error().to_text();
    std::string out;
    for (const SavedVariables::Global& global : parsed->globals()) {
        out += std::string(global.name) + "=" + global.value.to_json().dump() + " ";
    }
    return out;
}

}  // namespace brondal::savedvars::test_support
