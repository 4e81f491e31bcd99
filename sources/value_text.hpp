#pragma once

// SavedVariables values written straight to compact JSON text, byte for byte what their JSON form gives
// through payload_text, without the JSON form: a large table as one JSON value takes several times the
// size of its text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savedvars/value.hpp"

namespace brondal::sources {

// Text that is appended to a string, or only counted, so that a document can be measured before it is
// written where it goes.
class TextOut {
  public:
    // Counts only.
    TextOut() = default;
    explicit TextOut(std::string& text) : text_(&text) {}

    void append(std::string_view piece) {
        size_ += piece.size();
        if (text_ != nullptr) text_->append(piece);
    }
    void append(char c) { append(std::string_view(&c, 1)); }
    std::size_t size() const { return size_; }

  private:
    std::string* text_ = nullptr;
    std::size_t size_ = 0;
};

// Whether the table is written as a JSON array: a non-empty sequence.
bool is_json_array(const savedvars::Table& table);

// The positions of the entries that a table written as a JSON object keeps, in the order of its members:
// sorted by key text, and of entries whose keys print the same only the later one.
std::vector<std::uint32_t> json_member_positions(const savedvars::Table& table);

// A member that replaces the table's member of the same key, or is added when the table has none; one
// without a writer only removes it.
struct MemberOverride {
    std::string_view key;
    std::function<void(TextOut&)> write;
};

void write_json_string(TextOut& out, std::string_view text);
void write_json(TextOut& out, const savedvars::Value& value);
// The table as a JSON object with the overrides, which are sorted by key.
void write_json_object(TextOut& out, const savedvars::Table& table,
                       std::span<const MemberOverride> overrides);

}  // namespace brondal::sources
