#include "common/numeric.hpp"
#include "sources/fishing/fishing_file.hpp"

namespace brondal::sources::fishing {

namespace {

// The integer rule of Table::get_integer, for a value found by walking a table.
std::optional<std::int64_t> integer_value(const savedvars::Value& value) {
    if (value.is_integer()) return value.as_integer();
    if (value.is_number() && is_whole_float(value.as_number())) {
        return saturating_float_cast<std::int64_t>(value.as_number());
    }
    return std::nullopt;
}

}  // namespace

std::vector<const savedvars::Value*> table_values(const savedvars::Table& table) {
    std::vector<const savedvars::Value*> values;
    values.reserve(table.size());
    for (const auto& entry : table.entries())
        values.push_back(&entry.value);
    return values;
}

std::vector<std::pair<std::string, std::int64_t>> table_to_integer_pairs(const savedvars::Table& table) {
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    for (const auto& [key, value] : table.entries()) {
        if (auto number = integer_value(value)) pairs.emplace_back(key.to_text(), *number);
    }
    return pairs;
}

CountMap table_to_count_map(const savedvars::Table& table) {
    // Walking in entry order and overwriting makes the later of two keys with the same text win.
    CountMap counts;
    for (auto& [key, count] : table_to_integer_pairs(table))
        counts.insert_or_assign(std::move(key), count);
    return counts;
}

}  // namespace brondal::sources::fishing
