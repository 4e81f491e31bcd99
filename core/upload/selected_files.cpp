#include "core/upload/selected_files.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/upload/realm_label.hpp"

namespace brondal::core {

Expected<std::vector<DetectedFile>, std::string> resolve_selected_files(
    AppState& state, const std::vector<std::filesystem::path>& paths) {
    std::vector<DetectedFile> found = scan_folders(state);
    std::map<PathKey, const DetectedFile*> by_path;
    for (const auto& file : found)
        by_path.emplace(PathKey(file.path), &file);
    std::vector<DetectedFile> resolved;
    for (const auto& path : paths) {
        auto match = by_path.find(PathKey(path));
        if (match == by_path.end()) return Unexpected(std::string(FILE_GONE_TEXT));
        resolved.push_back(*match->second);
    }
    return resolved;
}

Expected<Settings, std::string> record_last_uploaded(AppState& state, const UploadSummary& summary,
                                                     std::uint64_t time) {
    return update_settings(state, [&](Settings& settings) {
        for (const auto& path : summary.paths)
            settings.lastUploaded[PathKey(path)] = time;
    });
}

std::string file_label(const sources::Source& source, const DetectedFile& file) {
    std::string title(source.title());
    if (file.character && file.realm)
        return title + ": " + *file.character + " (" + realm_label(*file.realm) + ")";
    return title + ": account " + file.account;
}

Expected<UploadMarks, std::string> UploadMarks::mark(AppState& state,
                                                     const std::vector<DetectedFile>& files) {
    std::set<PathKey> paths;
    for (const auto& file : files)
        paths.insert(PathKey(file.path));
    auto uploading = state.uploading.lock();
    bool busy = std::any_of(paths.begin(), paths.end(),
                            [&](const PathKey& path) { return uploading->contains(path); });
    if (busy) return Unexpected(std::string(ALREADY_UPLOADING_TEXT));
    uploading->insert(paths.begin(), paths.end());
    return UploadMarks(state, std::move(paths));
}

UploadMarks::UploadMarks(UploadMarks&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), paths_(std::move(other.paths_)) {}

UploadMarks::~UploadMarks() {
    if (state_ == nullptr) return;
    auto uploading = state_->uploading.lock();
    for (const auto& path : paths_)
        uploading->erase(path);
}

}  // namespace brondal::core
