/*
 * Reads a page command's named arguments from the JSON object the bridge passes, and words every
 * failure as the bridge would. The constructor parses the text once. Each typed read first calls
 * find for the raw value, then a strict_json reader or read_path, and for_key wraps any error with
 * the key and command. A bytes payload, or JSON that is not an object, makes every key read fail.
 */
#include "app/arguments.hpp"

#include <utility>

namespace brondal::app {

ArgumentReader::ArgumentReader(std::string_view command, const CommandArguments& arguments)
    : command_(command) {
    const auto* text = std::get_if<std::string>(&arguments);
    // A bytes payload has no keys, so bytes_ makes every later find fail with the bytes wording.
    if (text == nullptr) {
        bytes_ = true;
        return;
    }
    auto parsed = strict_json::parse(*text, strict_json::Repeats::Keep);
    // Text that fails to parse, or that parses to an array, string or number, leaves object_
    // empty, so every key then reads as missing.
    if (parsed && parsed->as_object() != nullptr) object_ = std::move(parsed).value();
}

namespace {

// The argument's own error, which strict_json's readers word for the other texts.
Expected<std::filesystem::path, std::string> read_path(const strict_json::Value& value) {
    if (const std::string* text = value.as_string()) return std::filesystem::path(*text);
    return Unexpected(strict_json::invalid_type(value, "path string"));
}

}  // namespace

Expected<std::string, std::string> ArgumentReader::text(std::string_view key) const {
    return for_key(key, strict_json::read_string(*TRY(find(key))));
}

Expected<bool, std::string> ArgumentReader::boolean(std::string_view key) const {
    return for_key(key, strict_json::read_bool(*TRY(find(key))));
}

Expected<std::filesystem::path, std::string> ArgumentReader::path(std::string_view key) const {
    return for_key(key, read_path(*TRY(find(key))));
}

Expected<std::vector<std::filesystem::path>, std::string> ArgumentReader::paths(std::string_view key) const {
    const strict_json::Value* value = TRY(find(key));
    const strict_json::Value::Array* members = TRY(for_key(key, strict_json::read_sequence(*value)));
    std::vector<std::filesystem::path> paths;
    paths.reserve(members->size());
    for (const strict_json::Value& member : *members)
        paths.push_back(TRY(for_key(key, read_path(member))));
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
    // Example: a missing key "path" for command add_folder gives "invalid args `path` for command
    // `add_folder`: command add_folder missing required key path".
    return Unexpected(failure(key, "command " + command_ + " missing required key " + std::string(key)));
}

std::string ArgumentReader::failure(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

}  // namespace brondal::app
