/*
 * Writes SavedVariables values as compact JSON text one piece at a time, matching what
 * payload_text gives for their JSON form. A table becomes an array when it is a non-empty sequence
 * and an object otherwise. Object members come from json_member_positions, which sorts entries by
 * the text their keys print as and drops earlier duplicates. write_json_object merges that member
 * order with a sorted list of overrides. All output goes through TextOut, so the same calls either
 * build the text or only measure it.
 */
#include "sources/value_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/memory_reserve.hpp"

namespace brondal::sources {

namespace {

using savedvars::Key;
using savedvars::Table;
using savedvars::Value;

// A key as a JSON member name, without a heap block for the common kinds.
class KeyText {
  public:
    // text_ views the key's own string, a literal, or one of this object's buffers, so the view
    // lives only as long as both the key and this object.
    explicit KeyText(const Key& key) {
        switch (key.kind()) {
            case Key::Kind::String:
                text_ = key.as_string();
                break;
            case Key::Kind::Integer: {
                const char* end =
                    std::to_chars(digits_.data(), digits_.data() + digits_.size(), key.as_integer()).ptr;
                text_ = std::string_view(digits_.data(), static_cast<std::size_t>(end - digits_.data()));
                break;
            }
            case Key::Kind::Bool:
                text_ = key.as_bool() ? "true" : "false";
                break;
            case Key::Kind::Number:
                other_ = key.to_text();
                text_ = other_;
                break;
        }
    }
    // Copying is deleted because text_ may point into digits_ or other_, and a copy would still
    // view the original object's buffers.
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;

    std::string_view view() const { return text_; }

  private:
    // 24 bytes hold any int64 in decimal; the longest one, the minimum, takes 20 characters with
    // its sign.
    std::array<char, 24> digits_{};
    std::string other_;
    std::string_view text_;
};

bool same_key_text(const Table& table, std::uint32_t a, std::uint32_t b) {
    return KeyText(table.entry(a).key).view() == KeyText(table.entry(b).key).view();
}

void write_integer(TextOut& out, std::int64_t value) {
    std::array<char, 24> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

void write_float(TextOut& out, double value) {
    // Infinities and NaN are written as null, which is how nlohmann's writer writes them.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // nlohmann's own float digits, so that the text is the one its writer gives.
    std::array<char, 64> digits{};
    const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// `first` is shared by all the members of one object, so only the first member is written without
// a leading comma.
void write_member(TextOut& out, bool& first, std::string_view key) {
    if (!first) out.append(',');
    first = false;
    write_json_string(out, key);
    out.append(':');
}

}  // namespace

// Every index from 1 to size must be present, and since the table has exactly size entries, that
// leaves no room for other keys. {1, 2, a = 3} has size 3 but no index 3, so it is an object. An
// empty table is an object too and writes as {}.
bool is_json_array(const Table& table) {
    if (table.size() == 0) return false;
    for (std::size_t i = 1; i <= table.size(); ++i) {
        if (table.get_index(static_cast<std::int64_t>(i)) == nullptr) return false;
    }
    return true;
}

std::vector<std::uint32_t> json_member_positions(const Table& table) {
    std::vector<std::uint32_t> positions(table.size());
    for (std::uint32_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    // Of keys that print the same the later entry comes last.
    std::sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int order = KeyText(table.entry(a).key).view().compare(KeyText(table.entry(b).key).view());
        return order < 0 || (order == 0 && a < b);
    });
    // Ties are broken by position, so the later entry of each run of equal key texts sorts last,
    // and only the last of each run is kept. For [1] = 'integer' at 0 and ['1'] = 'text' at 1,
    // both print "1", so only position 1 is kept.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i + 1 < positions.size() && same_key_text(table, positions[i], positions[i + 1])) continue;
        positions[kept++] = positions[i];
    }
    positions.resize(kept);
    return positions;
}

void write_json_string(TextOut& out, std::string_view text) {
    out.append('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::array<char, 8> escape{};
        switch (c) {
            case '"':
            case '\\':
                escape = {'\\', static_cast<char>(c)};
                break;
            case '\b':
                escape = {'\\', 'b'};
                break;
            case '\f':
                escape = {'\\', 'f'};
                break;
            case '\n':
                escape = {'\\', 'n'};
                break;
            case '\r':
                escape = {'\\', 'r'};
                break;
            case '\t':
                escape = {'\\', 't'};
                break;
            default:
                if (c >= 0x20) continue;
                std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
        }
        out.append(text.substr(plain_from, i - plain_from));
        out.append(std::string_view(escape.data()));
        plain_from = i + 1;
    }
    out.append(text.substr(plain_from));
    out.append('"');
}

void write_json(TextOut& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Nil:
            out.append("null");
            return;
        case Value::Kind::Bool:
            out.append(value.as_bool() ? "true" : "false");
            return;
        case Value::Kind::Integer:
            write_integer(out, value.as_integer());
            return;
        case Value::Kind::Number:
            write_float(out, value.as_number());
            return;
        case Value::Kind::String:
            write_json_string(out, value.as_string());
            return;
        case Value::Kind::Table:
            break;
    }
    const Table& table = value.as_table();
    if (!is_json_array(table)) {
        write_json_object(out, table, {});
        return;
    }
    stop_when_memory_ran_out();
    out.append('[');
    for (std::size_t i = 1; i <= table.size(); ++i) {
        if (i > 1) out.append(',');
        write_json(out, *table.get_index(static_cast<std::int64_t>(i)));
    }
    out.append(']');
}

// Merges two sorted sequences. Overrides whose key sorts before the current member are written
// first, an override with the member's own key takes its place, and any left over follow the last
// member. write_override advances past an override without a writer too, so removing an absent key
// writes nothing.
void write_json_object(TextOut& out, const Table& table, std::span<const MemberOverride> overrides) {
    stop_when_memory_ran_out();
    bool first = true;
    std::size_t next = 0;
    const auto write_override = [&] {
        const MemberOverride& member = overrides[next++];
        if (!member.write) return;
        write_member(out, first, member.key);
        member.write(out);
    };
    out.append('{');
    for (const std::uint32_t position : json_member_positions(table)) {
        const Table::Entry entry = table.entry(position);
        const KeyText key(entry.key);
        while (next < overrides.size() && overrides[next].key < key.view())
            write_override();
        if (next < overrides.size() && overrides[next].key == key.view()) {
            write_override();
            continue;
        }
        write_member(out, first, key.view());
        write_json(out, entry.value);
    }
    while (next < overrides.size())
        write_override();
    out.append('}');
}

}  // namespace brondal::sources
