#pragma once

#include "savedvars/value.hpp"

namespace brondal::sources::guild {

// The table inside `value`, or null when there is no value or it is not a table.
inline const savedvars::Table* table_of(const savedvars::Value* value) {
    return value != nullptr && value->is_table() ? &value->as_table() : nullptr;
}

// Profession and recipe ids: integer keys of 1 or more.
inline bool is_positive_integer_key(const savedvars::Key& key) {
    return key.is_integer() && key.as_integer() >= 1;
}

}  // namespace brondal::sources::guild
