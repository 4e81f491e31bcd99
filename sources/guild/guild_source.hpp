/*
 * Declares the guild source. Its fixed strings name its file, its title and its site paths, and
 * its compare and build_uploads methods do the work.
 */
#pragma once

#include "sources/source.hpp"

namespace brondal::sources::guild {

// Whole character documents: a character is sent when its update time is newer than the site's.
class GuildSource final : public Source {
  public:
    std::string_view id() const override { return "guild"; }
    std::string_view title() const override { return "Guild"; }
    std::string_view file_name() const override { return "Brondal_Guild.lua"; }
    bool account_wide() const override { return true; }
    std::string_view sync_state_path() const override { return "/guild/sync-state"; }
    std::string_view uploads_path() const override { return "/guild/uploads"; }

    Expected<std::vector<CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const override;
    // Unlike compare, which looks at one file, build_uploads takes every file of the build and
    // returns one payload for all of them.
    Expected<UploadBatch, std::string> build_uploads(std::span<const savedvars::SavedVariables* const> files,
                                                     const nlohmann::json& sync_state,
                                                     const UploadContext& context) const override;
};

}  // namespace brondal::sources::guild
