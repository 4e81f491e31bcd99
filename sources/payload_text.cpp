#include "sources/payload_text.hpp"

#include "common/fatal.hpp"

namespace brondal::sources {

std::string payload_text(const nlohmann::json& payload) {
    try {
        return payload.dump();
    } catch (const nlohmann::json::exception&) {
        // Every text in a payload came through the SavedVariables reader, which keeps only UTF-8.
        fatal("payloads always serialize");
    }
}

TextAroundList text_around_list(const nlohmann::json& value, std::string_view member) {
    std::string text = payload_text(value);
    // A member name with its quotes cannot stand inside a string value, where quotes are escaped.
    std::string empty_list;
    empty_list.append("\"").append(member).append("\":[]");
    const std::size_t found = text.find(empty_list);
    if (found == std::string::npos) fatal("the list to fill is in the value");
    const std::size_t list_end = found + empty_list.size() - 1;
    std::string after = text.substr(list_end);
    text.resize(list_end);
    return {.before = std::move(text), .after = std::move(after)};
}

}  // namespace brondal::sources
