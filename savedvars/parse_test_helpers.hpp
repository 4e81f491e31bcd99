#pragma once

// Helpers of the parser tests: each gives the outcome of a parse as a value or a text to compare.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "savedvars/parser.hpp"

namespace brondal::savedvars::test_support {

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
    auto result = parse("x = " + value_text);
    if (!result) ADD_FAILURE() << value_text << ": " << result.error().to_text();
    return {result ? std::move(*result) : SavedVariables()};
}

inline std::string json_of(const std::string& value_text) {
    const Parsed parsed = parse_value_text(value_text);
    if (parsed.file.global("x") == nullptr) return "<no value>";
    return parsed.value().to_json().dump();
}

inline std::string error_of(std::string_view text) {
    auto result = parse(text);
    if (result) return "<parsed>";
    return result.error().to_text();
}

// Value texts come after "x = ", so their first byte is at column 5.
inline std::string value_error_of(const std::string& value_text) {
    return error_of("x = " + value_text);
}

// The JSON text of each global of a file, or the parse error.
inline std::string globals_of(const std::string& text) {
    auto parsed = parse(text);
    if (!parsed) return parsed.error().to_text();
    std::string out;
    for (const SavedVariables::Global& global : parsed->globals()) {
        out += std::string(global.name) + "=" + global.value.to_json().dump() + " ";
    }
    return out;
}

}  // namespace brondal::savedvars::test_support
