#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brondal::sources {

// The compact JSON text of an upload body. Payload sizes are measured with this same writer, so a
// document's measured length is its length in the posted body.
std::string payload_text(const nlohmann::json& payload);

// The text of a value on either side of the items of one of its lists, so that the items can be written
// in between one at a time: a large document as one JSON value takes several times the size of its text.
struct TextAroundList {
    std::string before;  // up to and with the list's opening bracket
    std::string after;   // from the list's closing bracket on
};

// `value` holds `member` as an empty list, and no other member of that name holds an empty list before it.
TextAroundList text_around_list(const nlohmann::json& value, std::string_view member);

}  // namespace brondal::sources
