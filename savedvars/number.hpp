#pragma once

// Numbers of the SavedVariables syntax: decimal and hexadecimal integers, decimal floats, inf and nan.

#include <string_view>

#include "savedvars/arena.hpp"
#include "savedvars/value.hpp"

namespace brondal::savedvars {

struct NumberResult {
    enum class Status { Ok, ExpectedNumber, InvalidHex, InvalidNumber };
    Status status = Status::Ok;
    // The scanned digits, for the invalid-number message.
    std::string_view digits;
};

// Reads the number that starts at `cursor` (a "-", "." or digit) and moves `cursor` past it. A number may
// be followed directly by other bytes; they are left for the caller.
NumberResult read_number(const char*& cursor, const char* end, Arena& arena, Value& out);

}  // namespace brondal::savedvars
