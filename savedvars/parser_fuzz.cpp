#include <cstddef>
#include <cstdint>
#include <string_view>

#include "savedvars/parser.hpp"
#include "savedvars/testing/pieces.hpp"

namespace {

using brondal::savedvars::Table;
using brondal::savedvars::Value;

// Every entry must be found again through the lookups; nesting is bounded by the parser's depth limit.
void walk(const Value& value) {
    if (!value.is_table()) return;
    const Table& table = value.as_table();
    std::size_t position = 0;
    for (const Table::Entry entry : table.entries()) {
        if (table.find(entry.key) != position) __builtin_trap();
        if (entry.value.is_nil()) __builtin_trap();
        if (entry.key.is_string()) {
            (void)table.get_integer(entry.key.as_string());
            (void)table.get_number(entry.key.as_string());
            (void)table.get_string(entry.key.as_string());
        }
        (void)entry.key.to_text();
        walk(entry.value);
        ++position;
    }
    (void)table.sequence();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = brondal::savedvars::parse(text);
    // The same text in pieces, of a size the input picks, must give the same outcome.
    brondal::savedvars::test_support::PieceSource pieces(text, size > 0 ? 1 + data[size - 1] % 16 : 1);
    const auto streamed = brondal::savedvars::parse(pieces);
    using brondal::savedvars::test_support::outcome_of;
    if (outcome_of(streamed) != outcome_of(parsed)) __builtin_trap();
    if (!parsed) {
        (void)parsed.error().to_text();
        return 0;
    }
    for (const auto& global : parsed->globals()) {
        walk(global.value);
        (void)global.value.to_json().dump();
    }
    return 0;
}
