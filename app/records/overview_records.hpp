#pragma once

// The page's list of found files (`get_overview` and the commands that change folders or the address).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/detected_file.hpp"

namespace brondal::app {

// One found file with the time of its last upload, if one is stored.
struct OverviewFile {
    core::DetectedFile file;
    std::optional<std::uint64_t> lastUploaded;
};

struct Overview {
    std::string serverUrl;
    bool autoUpload = false;
    std::vector<std::filesystem::path> extraFolders;
    std::vector<OverviewFile> files;
};

// Keys source, path, gameFolder, account, realm, character, modified, bytes, coreFile; absent values as
// null, paths as strings.
nlohmann::ordered_json serialize_detected_file(const core::DetectedFile& file);
// The keys of `DetectedFile`, then lastUploaded.
nlohmann::ordered_json serialize_overview_file(const OverviewFile& file);
// Keys serverUrl, autoUpload, extraFolders, files.
nlohmann::ordered_json serialize_overview(const Overview& overview);

}  // namespace brondal::app
