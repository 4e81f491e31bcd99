#include "core/upload/last_uploaded.hpp"

#include "common/path_key.hpp"

namespace brondal::core {

Expected<Settings, std::string> record_last_uploaded(AppState& state, const UploadSummary& summary,
                                                     std::uint64_t time) {
    return update_settings(state, [&](Settings& settings) {
        for (const auto& path : summary.paths)
            settings.lastUploaded[PathKey(path)] = time;
    });
}

}  // namespace brondal::core
