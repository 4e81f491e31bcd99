/*
 * Declares the stats source: a per-character source, since account_wide is false, with a fixed id,
 * title, saved-variables file name and site paths for the sync state and the uploads. Its compare
 * and build_uploads are defined in stats_source.cpp.
 */
#pragma once

#include "sources/source.hpp"

namespace brondal::sources {

// Per-character play sessions and path segments, with paths from the combat logs.
class StatsSource final : public Source {
  public:
    std::string_view id() const override { return "stats"; }
    std::string_view title() const override { return "Stats"; }
    std::string_view file_name() const override { return "Brondal_Stats.lua"; }
    bool account_wide() const override { return false; }
    std::string_view sync_state_path() const override { return "/sync-state"; }
    std::string_view uploads_path() const override { return "/uploads"; }

    // Gives exactly one status, for the file's single character.
    Expected<std::vector<CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const override;
    Expected<UploadBatch, std::string> build_uploads(std::span<const savedvars::SavedVariables* const> files,
                                                     const nlohmann::json& sync_state,
                                                     const UploadContext& context) const override;
};

}  // namespace brondal::sources
