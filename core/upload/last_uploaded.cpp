/*
 * Writes one upload time for all of a summary's paths into the settings' lastUploaded map, with
 * negative times stored as 0, and returns update_settings' result.
 */
#include "core/upload/last_uploaded.hpp"

#include <algorithm>

#include "common/path_key.hpp"

namespace brondal::core {

Expected<Settings, std::string> record_last_uploaded(AppState& state, const UploadSummary& summary,
                                                     std::int64_t time) {
    const auto stored = static_cast<std::uint64_t>(std::max<std::int64_t>(time, 0));
    return update_settings(state, [&](Settings& settings) {
        // PathKey gives /g/b.lua and /g/./b.lua one entry, and the same time is simply written
        // twice.
        for (const auto& path : summary.paths)
            settings.lastUploaded[PathKey(path)] = stored;
    });
}

}  // namespace brondal::core
