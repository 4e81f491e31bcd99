/*
 * Converts nlohmann::json into Value, a variant that keeps booleans, signed and unsigned integers,
 * floats, strings, arrays and ordered member lists apart, refusing nesting past MAX_DEPTH. Typed
 * readers then take fields out of a Value and report mismatches through describe in messages such
 * as "invalid type: …, expected …". read_record matches a value against a RecordForm either as a
 * positional array or as a map keyed by field names. Errors travel as Expected, and TRY passes the
 * first one up.
 */
#include "common/strict_json.hpp"

#include <charconv>
#include <limits>
#include <utility>

namespace brondal::strict_json {

// Emplaces by type, so T must be exactly one of the variant's alternatives; bool, int64, uint64
// and double stay distinct.
template <typename T>
Value Value::holding(T data) {
    Value result;
    result.data_.emplace<T>(std::move(data));
    return result;
}

Value Value::boolean(bool value) {
    return holding(value);
}
Value Value::integer(std::int64_t value) {
    return holding(value);
}
Value Value::unsigned_integer(std::uint64_t value) {
    return holding(value);
}
Value Value::floating(double value) {
    return holding(value);
}
Value Value::string(std::string value) {
    return holding(std::move(value));
}
Value Value::array(Array items) {
    return holding(std::move(items));
}
Value Value::object(Object members) {
    return holding(std::move(members));
}

namespace {

Expected<Value, std::string> from_json_at(const nlohmann::json& json, std::size_t depth) {
    using Type = nlohmann::json::value_t;
    // The root is depth 0 and each nested array or object adds one; a container at depth MAX_DEPTH
    // is refused, while scalars at that depth are not counted.
    const bool nested = json.type() == Type::array || json.type() == Type::object;
    if (nested && depth >= MAX_DEPTH)
        return Unexpected("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
    switch (json.type()) {
        case Type::boolean:
            return Value::boolean(json.get<bool>());
        case Type::number_integer: {
            const auto number = json.get<std::int64_t>();
            // A non-negative signed number is stored as unsigned, so 5 is Unsigned however
            // nlohmann typed it and Integer only ever holds negatives; read_i64 and read_u64 rely
            // on this.
            return number < 0 ? Value::integer(number)
                              : Value::unsigned_integer(static_cast<std::uint64_t>(number));
        }
        case Type::number_unsigned:
            return Value::unsigned_integer(json.get<std::uint64_t>());
        case Type::number_float:
            return Value::floating(json.get<double>());
        case Type::string:
            return Value::string(json.get<std::string>());
        case Type::array: {
            Value::Array items;
            items.reserve(json.size());
            for (const auto& item : json)
                items.push_back(TRY(from_json_at(item, depth + 1)));
            return Value::array(std::move(items));
        }
        case Type::object: {
            Value::Object members;
            members.reserve(json.size());
            // nlohmann::json keeps object keys in a std::map, so members arrive here sorted and
            // unique.
            for (const auto& [key, item] : json.items())
                members.push_back({key, TRY(from_json_at(item, depth + 1))});
            return Value::object(std::move(members));
        }
        case Type::null:
        case Type::binary:
        case Type::discarded:
            break;
    }
    // Null, binary and discarded values all end as a default-constructed Value.
    return Value();
}

}  // namespace

Expected<Value, std::string> Value::from_json(const nlohmann::json& json) {
    return from_json_at(json, 0);
}

Value::Kind Value::kind() const {
    // The variant's index is cast straight to Kind, so Kind's enumerators must follow the
    // variant's alternatives in order.
    return static_cast<Kind>(data_.index());
}

std::optional<bool> Value::as_bool() const {
    if (const auto* value = std::get_if<bool>(&data_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::as_integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&data_)) return *value;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_unsigned() const {
    if (const auto* value = std::get_if<std::uint64_t>(&data_)) return *value;
    return std::nullopt;
}

std::optional<double> Value::as_float() const {
    if (const auto* value = std::get_if<double>(&data_)) return *value;
    return std::nullopt;
}

const std::string* Value::as_string() const {
    return std::get_if<std::string>(&data_);
}
const Value::Array* Value::as_array() const {
    return std::get_if<Array>(&data_);
}
const Value::Object* Value::as_object() const {
    return std::get_if<Object>(&data_);
}

const Value* Value::find(std::string_view key) const {
    const auto* members = as_object();
    if (members == nullptr) return nullptr;
    // Searching from the back makes the last of repeated keys win.
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

nlohmann::json Value::to_json() const {
    switch (kind()) {
        case Kind::Null:
            return nullptr;
        case Kind::Bool:
            return *as_bool();
        case Kind::Integer:
            return *as_integer();
        case Kind::Unsigned:
            return *as_unsigned();
        case Kind::Float:
            return *as_float();
        case Kind::String:
            return *as_string();
        case Kind::Array: {
            auto result = nlohmann::json::array();
            for (const auto& item : *as_array())
                result.push_back(item.to_json());
            return result;
        }
        case Kind::Object: {
            auto result = nlohmann::json::object();
            for (const auto& member : *as_object())
                result[member.key] = member.value.to_json();
            return result;
        }
    }
    return nullptr;
}

namespace {

// Shortest round-trip form, with ".0" on whole numbers so a float never reads like an integer.
std::string float_text(double value) {
    char buffer[64];
    // to_chars with no format writes the shortest text that reads back to the same double; 3.0
    // prints "3" and gains ".0", while "1e+20", "inf" and "nan" already hold a letter from the
    // set.
    const auto end = std::to_chars(std::begin(buffer), std::end(buffer), value).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".einf") == std::string::npos) text += ".0";
    return text;
}

Unexpected<std::string> type_error(const Value& value, std::string_view expected) {
    return Unexpected(invalid_type(value, expected));
}

}  // namespace

std::string describe(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Bool:
            // Integer and Unsigned both read "integer", so a message never shows the split.
            return std::string("boolean `") + (*value.as_bool() ? "true" : "false") + "`";
        case Value::Kind::Integer:
            return "integer `" + std::to_string(*value.as_integer()) + "`";
        case Value::Kind::Unsigned:
            return "integer `" + std::to_string(*value.as_unsigned()) + "`";
        case Value::Kind::Float:
            return "floating point `" + float_text(*value.as_float()) + "`";
        case Value::Kind::String:
            // Dumped as a JSON string: quoted and escaped, with invalid UTF-8 replaced instead of
            // making the dump throw.
            return "string " + nlohmann::json(*value.as_string())
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    return "null";
}

std::string invalid_type(const Value& value, std::string_view expected) {
    // "invalid type: string \"x\", expected i64", for a string "x" read as an integer.
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Expected<Fields, std::string> read_record(const Value& value, const RecordForm& form) {
    // One slot per form field, null where absent; the slots point into `value`, which must outlive
    // them.
    Fields fields(form.fields.size(), nullptr);
    if (const auto* items = value.as_array()) {
        // Positional form: with 2 required of 3 fields, [1] is too short, [1,2,3,4] too long, and
        // [1,2] fills slots 0 and 1 and leaves slot 2 null.
        if (items->size() < form.required) {
            return Unexpected("invalid length " + std::to_string(items->size()) + ", expected struct " +
                              std::string(form.name) + " with " + std::to_string(form.required) +
                              (form.required == 1 ? " element" : " elements"));
        }
        if (items->size() > form.fields.size()) {
            return Unexpected("invalid length " + std::to_string(items->size()) +
                              ", expected fewer elements in array");
        }
        for (std::size_t i = 0; i < items->size(); ++i)
            fields[i] = &(*items)[i];
        return fields;
    }
    const auto* members = value.as_object();
    if (members == nullptr) return type_error(value, "struct " + std::string(form.name));
    // Map form: keys the form does not list are ignored; a key seen twice fails on its second
    // match.
    for (const auto& member : *members) {
        for (std::size_t i = 0; i < form.fields.size(); ++i) {
            if (member.key != form.fields[i]) continue;
            if (fields[i] != nullptr) return Unexpected("duplicate field `" + member.key + "`");
            fields[i] = &member.value;
        }
    }
    // Required fields are the first `form.required` entries of form.fields; later ones may stay
    // null.
    for (std::size_t i = 0; i < form.required; ++i) {
        if (fields[i] == nullptr) return Unexpected("missing field `" + std::string(form.fields[i]) + "`");
    }
    return fields;
}

Expected<std::int64_t, std::string> read_i64(const Value& value) {
    if (const auto integer = value.as_integer()) return *integer;
    if (const auto number = value.as_unsigned()) {
        // Up to 2^63 - 1 converts; 2^63 fails as an invalid value instead of wrapping negative.
        if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*number);
        }
        return Unexpected("invalid value: " + describe(value) + ", expected i64");
    }
    return type_error(value, "i64");
}

Expected<std::uint64_t, std::string> read_u64(const Value& value) {
    if (const auto number = value.as_unsigned()) return *number;
    // Every Integer is negative, so any Integer is out of range for u64.
    if (value.as_integer()) return Unexpected("invalid value: " + describe(value) + ", expected u64");
    return type_error(value, "u64");
}

Expected<bool, std::string> read_bool(const Value& value) {
    if (const auto flag = value.as_bool()) return *flag;
    return type_error(value, "a boolean");
}

Expected<std::string, std::string> read_string(const Value& value) {
    if (const auto* text = value.as_string()) return *text;
    return type_error(value, "a string");
}

Expected<std::optional<std::int64_t>, std::string> read_optional_i64(const Value* value) {
    // A field absent from the record, given as null pointer, and an explicit null both give an
    // empty optional.
    if (value == nullptr || value->is_null()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(read_i64(*value)));
}

Expected<std::optional<std::string>, std::string> read_optional_string(const Value* value) {
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    return std::optional<std::string>(TRY(read_string(*value)));
}

Expected<const Value::Object*, std::string> read_map(const Value& value) {
    if (const auto* members = value.as_object()) return members;
    return type_error(value, "a map");
}

Expected<const Value::Array*, std::string> read_sequence(const Value& value) {
    if (const auto* items = value.as_array()) return items;
    return type_error(value, "a sequence");
}

Expected<const Value::Object*, std::string> read_map_field(const Value& value, const RecordForm& form) {
    // Slot 0 must be required so that read_record leaves it non-null before the dereference below.
    if (form.required == 0) fatal("read_map_field needs a required first field");
    const Fields fields = TRY(read_record(value, form));
    return read_map(*fields[0]);
}

}  // namespace brondal::strict_json
