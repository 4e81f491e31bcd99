#include "app/arguments.hpp"

#include <utility>

namespace brondal::app {

ArgumentReader::ArgumentReader(std::string_view command, const CommandArguments& arguments)
    : command_(command) {
    const auto* text = std::get_if<std::string>(&arguments);
    if (text == nullptr) {
        bytes_ = true;
        return;
    }
    auto parsed = strict_json::parse(*text, strict_json::Repeats::Keep);
    if (parsed && parsed->as_object() != nullptr) object_ = std::move(parsed).value();
}

Expected<std::string, std::string> ArgumentReader::text(std::string_view key) const {
    const strict_json::Value* value = TRY(find(key));
    const std::string* text = value->as_string();
    if (text == nullptr) return Unexpected(type_failure(key, *value, "a string"));
    return *text;
}

Expected<bool, std::string> ArgumentReader::boolean(std::string_view key) const {
    const strict_json::Value* value = TRY(find(key));
    const std::optional<bool> flag = value->as_bool();
    if (!flag) return Unexpected(type_failure(key, *value, "a boolean"));
    return *flag;
}

Expected<std::filesystem::path, std::string> ArgumentReader::path(std::string_view key) const {
    const strict_json::Value* value = TRY(find(key));
    const std::string* text = value->as_string();
    if (text == nullptr) return Unexpected(type_failure(key, *value, "path string"));
    return std::filesystem::path(*text);
}

Expected<std::vector<std::filesystem::path>, std::string> ArgumentReader::paths(std::string_view key) const {
    const strict_json::Value* value = TRY(find(key));
    const strict_json::Value::Array* members = value->as_array();
    if (members == nullptr) return Unexpected(type_failure(key, *value, "a sequence"));
    std::vector<std::filesystem::path> paths;
    paths.reserve(members->size());
    for (const strict_json::Value& member : *members) {
        const std::string* text = member.as_string();
        if (text == nullptr) return Unexpected(type_failure(key, member, "path string"));
        paths.emplace_back(*text);
    }
    return paths;
}

Expected<const strict_json::Value*, std::string> ArgumentReader::find(std::string_view key) const {
    if (bytes_) {
        return Unexpected(failure(key, "command " + command_ + " expected a value for key " +
                                           std::string(key) + " but the IPC call used a bytes payload"));
    }
    if (object_) {
        if (const strict_json::Value* found = object_->find(key)) return found;
    }
    return Unexpected(failure(key, "command " + command_ + " missing required key " + std::string(key)));
}

std::string ArgumentReader::failure(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string ArgumentReader::type_failure(std::string_view key, const strict_json::Value& found,
                                         std::string_view expected) const {
    return failure(key, strict_json::invalid_type(found, expected));
}

}  // namespace brondal::app
