#pragma once

// The user's whole configuration, kept in memory under the settings lock and on disk as settings.json.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "common/path_key.hpp"

namespace brondal::core {

// The site address until the user sets another; a build setting.
extern const std::string_view DEFAULT_SERVER_URL;

// Field names are the keys of settings.json. A default-constructed value holds the defaults.
struct Settings {
    std::string serverUrl{DEFAULT_SERVER_URL};
    // Search roots the user added, in the order added; duplicates possible.
    std::vector<std::filesystem::path> extraFolders;
    bool autoUpload = false;
    // Character keys (`character_key`) left out of a source, plus any other text found there.
    std::set<std::string> excludedCharacters;
    // Seconds since 1970-01-01 UTC of each file's last upload; equal paths are one entry.
    std::map<PathKey, std::uint64_t> lastUploaded;
    bool trayNoticeShown = false;

    // Never fails: a missing, unreadable or malformed file in any part gives the defaults.
    static Settings load(const std::filesystem::path& path);

    // Creates the missing folders and replaces the file atomically (see `platform::replace_file`); the
    // error is the failed step's system error text. Paths in `lastUploaded` that are not valid UTF-8
    // cannot be written as JSON and are left out.
    Expected<void, std::string> save(const std::filesystem::path& path) const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// What loading found at the settings path.
struct LoadedSettings {
    Settings settings;
    // A file stood there that the loader refused (an empty one aside): it still holds what the user had,
    // so it goes aside (`set_aside_rejected_settings`) before a save takes its place.
    bool rejected = false;
};
LoadedSettings load_settings(const std::filesystem::path& path);

// Moves the file at `path` to the first of "{path}.bad", "{path}.bad.1", "{path}.bad.2" … where nothing
// stands, so that what an earlier rejection set aside stays; nothing at `path` is no failure.
Expected<void, std::string> set_aside_rejected_settings(const std::filesystem::path& path);

// "{source_id}:{guid}", the form `excludedCharacters` holds.
std::string character_key(std::string_view source_id, std::string_view guid);

// The GUIDs excluded for one source: the keys with its "{id}:" prefix, without it.
std::set<std::string> excluded_guids(const Settings& settings, std::string_view source_id);

}  // namespace brondal::core
