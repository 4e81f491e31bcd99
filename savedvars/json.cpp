/*
 * Converts parsed values to nlohmann::json. Value::to_json dispatches on the value's kind and
 * recurses into Table::to_json, which makes an array when sequence() yields the values and an
 * object otherwise. Object member names come from Key::to_text, which prints float keys
 * positionally through float_key_text: it takes the shortest round-trip scientific form from
 * std::to_chars and moves its decimal point. Every array element and object entry polls
 * stop_when_memory_ran_out before it is converted.
 */
#include <charconv>
#include <cmath>
#include <string>

#include "common/memory_reserve.hpp"
#include "savedvars/value.hpp"

namespace brondal::savedvars {

namespace {

// The shortest digits that read back as the same float, written positionally without an exponent.
std::string float_key_text(double value) {
    // Infinities are handled before the split below, because their to_chars text has no 'e' to
    // find.
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Scientific format without a precision gives the shortest digits that read back as the same
    // double, and 64 bytes is more than that form ever needs.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    // The form is [-]d[.ddd]e(+|-)dd.
    const std::size_t exponent_at = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, exponent_at);
    int exponent = 0;
    const char* exponent_begin = scientific.data() + exponent_at + 1;
    if (*exponent_begin == '+') ++exponent_begin;
    // from_chars rejects a leading '+', hence the skip above: "1.5e+03" yields 3 and "2.5e-07"
    // yields -7.
    std::from_chars(exponent_begin, end, exponent);

    std::string text;
    if (mantissa.front() == '-') {
        text += '-';
        mantissa.remove_prefix(1);
    }
    // The mantissa's digits with the point removed: "1.2345" becomes "12345".
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // Digits before the decimal point.
    const long whole = static_cast<long>(exponent) + 1;
    const auto count = static_cast<long>(digits.size());
    // The point falls before every digit: 0.0025 is "2.5e-03", so whole is -2 and the text is "0."
    // + "00" + "25".
    if (whole <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-whole), '0');
        text += digits;
    } else if (whole >= count) {
        text += digits;
        text.append(static_cast<std::size_t>(whole - count), '0');
    } else {
        text.append(digits, 0, static_cast<std::size_t>(whole));
        text += '.';
        text.append(digits, static_cast<std::size_t>(whole));
    }
    return text;
}

}  // namespace

std::string Key::to_text() const {
    switch (kind()) {
        case Kind::Integer:
            return std::to_string(as_integer());
        case Kind::String:
            return std::string(as_string());
        case Kind::Bool:
            return as_bool() ? "true" : "false";
        case Kind::Number:
            return float_key_text(as_number());
    }
    return {};
}

nlohmann::json Value::to_json() const {
    switch (kind()) {
        case Kind::Nil:
            return nullptr;
        case Kind::Bool:
            return as_bool();
        case Kind::Integer:
            // Non-negative integers go in as unsigned, so the json holds them as unsigned numbers.
            if (as_integer() >= 0) return static_cast<std::uint64_t>(as_integer());
            return as_integer();
        case Kind::Number:
            // JSON has no NaN or infinity, so such values become null.
            if (!std::isfinite(as_number())) return nullptr;
            return as_number();
        case Kind::String:
            return std::string(as_string());
        case Kind::Table:
            return as_table().to_json();
    }
    return nullptr;
}

nlohmann::json Table::to_json() const {
    if (size() > 0) {
        // An empty table skips the sequence check and prints as {}.
        if (std::optional<std::vector<const Value*>> values = sequence()) {
            nlohmann::json array = nlohmann::json::array();
            array.get_ref<nlohmann::json::array_t&>().reserve(values->size());
            for (const Value* value : *values) {
                // Polled per element, so converting a huge or deeply nested table stops once
                // memory runs out.
                stop_when_memory_ran_out();
                array.push_back(value->to_json());
            }
            return array;
        }
    }
    // The object keeps its members sorted by key bytes, and a later entry replaces an earlier one whose
    // key prints the same.
    nlohmann::json object = nlohmann::json::object();
    for (const Entry entry : entries()) {
        stop_when_memory_ran_out();
        object[entry.key.to_text()] = entry.value.to_json();
    }
    return object;
}

}  // namespace brondal::savedvars
