#pragma once

// The steps around an upload run that the `upload` command and the automatic upload share: finding the
// chosen files again, guarding them against a second upload, and recording when they were sent.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/path_key.hpp"
#include "core/game/detected_file.hpp"
#include "core/state/app_state.hpp"
#include "core/upload/upload_summary.hpp"
#include "sources/source.hpp"

namespace brondal::core {

inline constexpr std::string_view FILE_GONE_TEXT = "A file is no longer there. Refresh the list.";
inline constexpr std::string_view ALREADY_UPLOADING_TEXT = "These characters are already uploading.";

// The found file of each requested path, in the requested order, from a fresh folder scan.
Expected<std::vector<DetectedFile>, std::string> resolve_selected_files(
    AppState& state, const std::vector<std::filesystem::path>& paths);

// Stores `time` as the last upload of each of the summary's paths and saves the settings.
Expected<Settings, std::string> record_last_uploaded(AppState& state, const UploadSummary& summary,
                                                     std::uint64_t time);

// "Stats: Name (RP-PvP)" for a character's file, with the realm's label, "Guild: account NAME" for an
// account's.
std::string file_label(const sources::Source& source, const DetectedFile& file);

// Marks files in `AppState::uploading` for as long as it lives, so the marks go on every way out of a
// run, errors included.
class UploadMarks {
  public:
    // Refuses all of them when any is marked already.
    static Expected<UploadMarks, std::string> mark(AppState& state, const std::vector<DetectedFile>& files);

    UploadMarks(UploadMarks&& other) noexcept;
    UploadMarks& operator=(UploadMarks&&) = delete;
    UploadMarks(const UploadMarks&) = delete;
    ~UploadMarks();

  private:
    UploadMarks(AppState& state, std::set<PathKey> paths) : state_(&state), paths_(std::move(paths)) {}

    AppState* state_;
    std::set<PathKey> paths_;
};

}  // namespace brondal::core
