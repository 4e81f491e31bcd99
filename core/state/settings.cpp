/*
 * Loading, saving and keying the settings: load_settings reads the file and tells no file apart
 * from a file it refuses; set_aside_rejected_settings moves a refused file to an unused .bad name;
 * save makes the folder and replaces settings.json through a temporary file; the character-key
 * helpers build and split the "source:guid" keys in excludedCharacters.
 */
#include "core/state/settings.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "core/state/settings_file.hpp"
#include "platform/files.hpp"

namespace brondal::core {

constinit const std::string_view DEFAULT_SERVER_URL = BRONDAL_DEFAULT_SERVER_URL;

Settings Settings::load(const std::filesystem::path& path) {
    return load_settings(path).settings;
}

LoadedSettings load_settings(const std::filesystem::path& path) {
    const auto text = platform::read_regular_file(path, std::numeric_limits<std::uint64_t>::max());
    // A missing file is the normal first run and is not refused; any other read failure marks the
    // file as refused.
    if (!text) return {Settings{}, text.error() != std::errc::no_such_file_or_directory};
    auto settings = read_settings_text(*text);
    // An empty file that doesn't parse is not counted as refused, so it is overwritten without
    // going aside.
    if (!settings) return {Settings{}, !text->empty()};
    return {std::move(*settings), false};
}

Expected<void, std::string> set_aside_rejected_settings(const std::filesystem::path& path) {
    // Every file set aside holds what the user had at one time, so none takes another's name.
    for (std::uint64_t number = 0;; ++number) {
        auto kept = path;
        kept += ".bad";
        if (number > 0) kept += "." + std::to_string(number);
        const auto moved = platform::move_without_replacing(path, kept);
        // The file vanishing in the meantime counts as done; only a taken name moves on to the
        // next number, and any other error stops the loop.
        if (moved || moved.error() == std::errc::no_such_file_or_directory) return {};
        if (moved.error() != std::errc::file_exists) return Unexpected(moved.error().message());
    }
}

Expected<void, std::string> Settings::save(const std::filesystem::path& path) const {
    const auto error_text = [](const std::error_code& error) { return Unexpected(error.message()); };
    if (const auto folder = path.parent_path(); !folder.empty()) {
        if (auto created = platform::make_directories(folder); !created) return error_text(created.error());
    }
    const auto text = TRY(write_settings_text(*this));
    auto temporary = path;
    // settings.json gives settings.json.tmp beside it.
    temporary.replace_extension("json.tmp");
    if (auto replaced = platform::replace_file(path, temporary, text); !replaced)
        return error_text(replaced.error());
    return {};
}

std::string character_key(std::string_view source_id, std::string_view guid) {
    std::string key;
    key.reserve(source_id.size() + 1 + guid.size());
    key.append(source_id).append(":").append(guid);
    return key;
}

std::set<std::string> excluded_guids(const Settings& settings, std::string_view source_id) {
    // For id "stats" the prefix is "stats:", and a key "stats:abc" yields "abc".
    const auto prefix = character_key(source_id, "");
    std::set<std::string> guids;
    for (const auto& key : settings.excludedCharacters) {
        if (std::string_view(key).starts_with(prefix)) guids.insert(key.substr(prefix.size()));
    }
    return guids;
}

}  // namespace brondal::core
