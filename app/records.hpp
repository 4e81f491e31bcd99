#pragma once

// The records that the page commands answer with, and the one way their JSON becomes the answer's text.
// The records of the core (`PreviewResult`, `AccountStatus`, `UploadSummary`, `UploadOutcome`) are the
// page's as they stand; their writers stay in the core.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "core/game/detected_file.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/upload/preview.hpp"
#include "core/upload/upload_summary.hpp"

namespace brondal::app {

using core::AccountStatus;
using core::PreviewResult;
using core::UploadOutcome;
using core::UploadSummary;

inline constexpr std::string_view INVALID_PATH_TEXT = "path contains invalid UTF-8 characters";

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

struct BackgroundInfo {
    // A tray icon exists, so closing the window hides it there.
    bool closesToTray = false;
    bool startAtLogin = false;
};

// An offered release as the page sees it.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
};

// The keys of `DetectedFile`, then lastUploaded.
nlohmann::ordered_json serialize_overview_file(const OverviewFile& file);
// Keys serverUrl, autoUpload, extraFolders, files.
nlohmann::ordered_json serialize_overview(const Overview& overview);
// Keys closesToTray, trayName (always "tray"), startAtLogin.
nlohmann::ordered_json serialize_background_info(const BackgroundInfo& info);
// Keys version, notes.
nlohmann::ordered_json serialize_update_info(const UpdateInfo& info);

// The compact text of a record. Paths are kept as their bytes, so a path that is not valid UTF-8 fails
// the whole record with INVALID_PATH_TEXT.
Expected<std::string, std::string> write_compact_json(const nlohmann::ordered_json& record);

}  // namespace brondal::app
