#include "app/arguments.hpp"

#include <utility>

namespace brondal::app {
namespace {

// The page's own JSON, so its texts are valid UTF-8; replacing keeps the writer from throwing regardless.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + json_text(value) + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + json_text(value) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + json_text(value) + "`";
        case nlohmann::json::value_t::string:
            return "string " + json_text(value);
        case nlohmann::json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

ArgumentReader::ArgumentReader(std::string_view command, const CommandArguments& arguments)
    : command_(command) {
    const auto* text = std::get_if<std::string>(&arguments);
    if (text == nullptr) {
        bytes_ = true;
        return;
    }
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object()) object_ = std::move(parsed);
}

Expected<std::string, std::string> ArgumentReader::text(std::string_view key) const {
    const nlohmann::json* value = TRY(find(key));
    if (!value->is_string()) return Unexpected(type_failure(key, *value, "a string"));
    return value->get<std::string>();
}

Expected<bool, std::string> ArgumentReader::boolean(std::string_view key) const {
    const nlohmann::json* value = TRY(find(key));
    if (!value->is_boolean()) return Unexpected(type_failure(key, *value, "a boolean"));
    return value->get<bool>();
}

Expected<std::filesystem::path, std::string> ArgumentReader::path(std::string_view key) const {
    const nlohmann::json* value = TRY(find(key));
    if (!value->is_string()) return Unexpected(type_failure(key, *value, "path string"));
    return std::filesystem::path(value->get<std::string>());
}

Expected<std::vector<std::filesystem::path>, std::string> ArgumentReader::paths(std::string_view key) const {
    const nlohmann::json* value = TRY(find(key));
    if (!value->is_array()) return Unexpected(type_failure(key, *value, "a sequence"));
    std::vector<std::filesystem::path> paths;
    paths.reserve(value->size());
    for (const nlohmann::json& member : *value) {
        if (!member.is_string()) return Unexpected(type_failure(key, member, "path string"));
        paths.emplace_back(member.get<std::string>());
    }
    return paths;
}

Expected<const nlohmann::json*, std::string> ArgumentReader::find(std::string_view key) const {
    if (bytes_) {
        return Unexpected(failure(key, "command " + command_ + " expected a value for key " +
                                           std::string(key) + " but the IPC call used a bytes payload"));
    }
    if (object_) {
        if (auto found = object_->find(key); found != object_->end()) return &*found;
    }
    return Unexpected(failure(key, "command " + command_ + " missing required key " + std::string(key)));
}

std::string ArgumentReader::failure(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string ArgumentReader::type_failure(std::string_view key, const nlohmann::json& found,
                                         std::string_view expected) const {
    return failure(key,
                   "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

}  // namespace brondal::app
