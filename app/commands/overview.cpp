/*
 * Builds the page's overview from one settings snapshot and a list of found files. Each file is
 * paired with its last upload time, looked up by PathKey so that differently spelled equal paths
 * match.
 */
#include "app/commands/overview.hpp"

namespace brondal::app {

Overview build_overview(core::AppState& state) {
    return build_overview(state, core::scan_folders(state));
}

Overview build_overview(core::AppState& state, const std::vector<core::DetectedFile>& files) {
    // One snapshot gives all four fields, so they agree even if the settings change meanwhile.
    const core::Settings snapshot = core::settings_snapshot(state);
    return Overview{snapshot.serverUrl, snapshot.autoUpload, snapshot.extraFolders,
                    overview_files(files, snapshot.lastUploaded)};
}

std::vector<OverviewFile> overview_files(const std::vector<core::DetectedFile>& files,
                                         const std::map<PathKey, std::uint64_t>& last_uploaded) {
    std::vector<OverviewFile> listed;
    listed.reserve(files.size());
    for (const auto& file : files) {
        const auto time = last_uploaded.find(PathKey(file.path));
        listed.push_back({file, time == last_uploaded.end() ? std::nullopt : std::optional(time->second)});
    }
    return listed;
}

}  // namespace brondal::app
