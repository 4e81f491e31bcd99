/*
 * Scans the folders again and indexes the found files by PathKey. It returns a copy of the found
 * file for each requested path, in request order. A single missing path fails the whole call with
 * FILE_GONE_TEXT.
 */
#include "core/upload/selected_files.hpp"

#include <map>

#include "common/path_key.hpp"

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

}  // namespace brondal::core
