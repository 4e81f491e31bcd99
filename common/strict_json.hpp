#pragma once

// Strict reading of the JSON records that the site sends: number kinds stay as written, every member of an
// object stays in text order (repeated keys included, so each record decides what a repeat means), and a
// record may come as an object of named keys or as an array of its values in field order. Messages follow
// the wording that the site's own record reader uses ("missing field `characters`", "invalid type: null,
// expected a map", ...).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace brondal::strict_json {

struct Member;

// One JSON value. A number written without fraction or exponent that fits in 64 bits is `Integer` when
// negative and `Unsigned` otherwise; every other number is `Float`.
class Value {
  public:
    enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    Value() = default;
    static Value boolean(bool value);
    static Value integer(std::int64_t value);
    static Value unsigned_integer(std::uint64_t value);
    static Value floating(double value);
    static Value string(std::string value);
    static Value array(Array items);
    static Value object(Object members);
    // Keeps every number kind of `json` (whose objects have no repeated keys); fails past `MAX_DEPTH`.
    static Expected<Value, std::string> from_json(const nlohmann::json& json);

    Kind kind() const;
    bool is_null() const { return kind() == Kind::Null; }

    // Each gives the value only when it has exactly that kind.
    std::optional<bool> as_bool() const;
    std::optional<std::int64_t> as_integer() const;
    std::optional<std::uint64_t> as_unsigned() const;
    std::optional<double> as_float() const;
    const std::string* as_string() const;
    const Array* as_array() const;
    const Object* as_object() const;

    // The last member named `key`, or null (also when this is not an object).
    const Value* find(std::string_view key) const;

    // nlohmann's form: a repeated key keeps its last value, number kinds stay.
    nlohmann::json to_json() const;

  private:
    template <typename T>
    static Value holding(T data);

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;
};

// Objects nested deeper than this are refused, so that no walk of a value can exhaust the stack.
inline constexpr std::size_t MAX_DEPTH = 256;

enum class Repeats {
    Keep,    // every member stays; the reader of the record decides
    Refuse,  // a key that occurs twice in one object, at any depth, fails the whole text
};

// Exactly one JSON value (white space around it allowed) in UTF-8; the error is a description of the first
// problem.
Expected<Value, std::string> parse(std::string_view text, Repeats repeats);

// How a value is named in messages: "null", "boolean `true`", "integer `-1`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe(const Value& value);

// "invalid type: {describe(value)}, expected {expected}".
std::string invalid_type(const Value& value, std::string_view expected);

// A record's shape: its name ("SyncState" is named "struct SyncState" in messages), its keys in field
// order, and how many leading fields must be present (in an object: the key; in an array: the element).
struct RecordForm {
    std::string_view name;
    std::span<const std::string_view> fields;
    std::size_t required = 0;
};

// The record's fields, one per entry of `form.fields`, null when absent. An object gives its named keys
// (a repeated named key fails; other keys are skipped); an array gives its elements by position (fewer
// than `required` or more than there are fields fails). Any other value fails.
using Fields = std::vector<const Value*>;
Expected<Fields, std::string> read_record(const Value& value, const RecordForm& form);

// Field readers; each error is a message of the forms above.
Expected<std::int64_t, std::string> read_i64(const Value& value);
Expected<std::uint64_t, std::string> read_u64(const Value& value);
Expected<bool, std::string> read_bool(const Value& value);
Expected<std::string, std::string> read_string(const Value& value);
// Absent (null pointer) and JSON null both give none.
Expected<std::optional<std::int64_t>, std::string> read_optional_i64(const Value* value);
Expected<std::optional<std::string>, std::string> read_optional_string(const Value* value);
// An object's members in text order ("a map"); an array's elements ("a sequence").
Expected<const Value::Object*, std::string> read_map(const Value& value);
Expected<const Value::Array*, std::string> read_sequence(const Value& value);
// The map held by the record's first field, which `form` must require: the `characters` of the site's
// sync states.
Expected<const Value::Object*, std::string> read_map_field(const Value& value, const RecordForm& form);

}  // namespace brondal::strict_json
