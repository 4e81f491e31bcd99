#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sources/fishing/fishing_file.hpp"
#include "sources/fishing/fishing_sync_state.hpp"
#include "sources/source.hpp"

namespace brondal::sources::fishing {

// Catches with an id above the site's last one are new; one payload per file.
class FishingSource final : public Source {
  public:
    std::string_view id() const override { return "fishing"; }
    std::string_view title() const override { return "Fishing"; }
    std::string_view file_name() const override { return "Brondal_Fishing.lua"; }
    bool account_wide() const override { return true; }
    std::string_view sync_state_path() const override { return "/fishing/sync-state"; }
    std::string_view uploads_path() const override { return "/fishing/uploads"; }

    Expected<std::vector<CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const override;
    Expected<UploadBatch, std::string> build_uploads(std::span<const savedvars::SavedVariables* const> files,
                                                     const nlohmann::json& sync_state,
                                                     const UploadContext& context) const override;
};

// The game flavor as the site names it: "forever", "classic_era" or "other".
std::string_view game_flavor(const std::optional<GameVersion>& game);

Expected<std::vector<CharacterStatus>, FishingFileError> compare_fishing_file(
    const savedvars::SavedVariables& file, const SyncState& state);

}  // namespace brondal::sources::fishing
