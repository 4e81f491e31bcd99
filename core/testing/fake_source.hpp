#pragma once

// A data source for tests whose files say what it finds: `Chars` lists the characters
// ({ guid = "...", new = n }), `Reject = "text"` makes the comparison fail, `BuildError = "text"` makes the
// build fail, and `ReportCharacters = n` overrides the character count of a batch. Each status carries, in
// `realm`, the sync state it was compared against, so a test sees what the flow handed over. Each build
// makes one payload per file holding the GUIDs it would send and what the context said.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sources/payload_text.hpp"
#include "sources/registry.hpp"
#include "sources/source.hpp"

namespace brondal::core::testing {

// The names and paths of a test's source.
class NamedSource : public sources::Source {
  public:
    NamedSource(std::string id, std::string title, std::string file_name, bool account_wide)
        : id_(std::move(id)),
          title_(std::move(title)),
          file_name_(std::move(file_name)),
          account_wide_(account_wide) {}

    std::string_view id() const override { return id_; }
    std::string_view title() const override { return title_; }
    std::string_view file_name() const override { return file_name_; }
    bool account_wide() const override { return account_wide_; }
    std::string_view sync_state_path() const override { return sync_state_path_; }
    std::string_view uploads_path() const override { return uploads_path_; }

  private:
    std::string id_;
    std::string title_;
    std::string file_name_;
    bool account_wide_;
    std::string sync_state_path_ = "/" + id_ + "/sync-state";
    std::string uploads_path_ = "/" + id_ + "/uploads";
};

class FakeSource final : public NamedSource {
  public:
    using NamedSource::NamedSource;

    Expected<std::vector<sources::CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const override {
        if (const auto* reject = file.global("Reject"); reject && reject->is_string()) {
            return Unexpected(std::string(reject->as_string()));
        }
        std::vector<sources::CharacterStatus> statuses;
        for (const auto& [guid, fresh] : characters(file)) {
            statuses.push_back({guid,
                                "Name",
                                sync_state.dump(),
                                "retail",
                                true,
                                {{"item", 1, static_cast<std::uint64_t>(fresh)}}});
        }
        return statuses;
    }

    Expected<sources::UploadBatch, std::string> build_uploads(
        std::span<const savedvars::SavedVariables* const> files, const nlohmann::json&,
        const sources::UploadContext& context) const override {
        sources::UploadBatch batch;
        batch.counts["zero"] = 0;
        for (const auto* file : files) {
            if (const auto* error = file->global("BuildError"); error && error->is_string()) {
                return Unexpected(std::string(error->as_string()));
            }
            auto guids = nlohmann::json::array();
            for (const auto& [guid, fresh] : characters(*file)) {
                if (fresh == 0 || context.excluded.contains(guid)) continue;
                guids.push_back(guid);
                batch.counts["item"] += static_cast<std::uint64_t>(fresh);
                ++batch.characters;
            }
            if (const auto* reported = file->global("ReportCharacters"); reported && reported->is_integer()) {
                batch.characters = static_cast<std::uint64_t>(reported->as_integer());
            }
            batch.payloads.push_back(sources::payload_text(
                {{"guids", guids},
                 {"gameFolder", context.gameFolder.value_or("")},
                 {"installID", context.installID ? nlohmann::json(*context.installID) : nullptr},
                 {"combatLogs", context.combat_logs.size()},
                 {"app", context.client.app}}));
        }
        return batch;
    }

  private:
    static std::vector<std::pair<std::string, std::int64_t>> characters(
        const savedvars::SavedVariables& file) {
        std::vector<std::pair<std::string, std::int64_t>> found;
        const auto* chars = file.global("Chars");
        if (chars == nullptr || !chars->is_table()) return found;
        for (const auto* entry :
             chars->as_table().sequence().value_or(std::vector<const savedvars::Value*>{})) {
            if (!entry->is_table()) continue;
            found.emplace_back(entry->as_table().get_string("guid").value_or(""),
                               entry->as_table().get_integer("new").value_or(0));
        }
        return found;
    }
};

// The real sources' ids and titles, in their order, each reading an account-wide file.
inline sources::SourceList fake_sources() {
    sources::SourceList list;
    list.push_back(std::make_unique<FakeSource>("stats", "Stats", "Fake_stats.lua", true));
    list.push_back(std::make_unique<FakeSource>("guild", "Guild", "Fake_guild.lua", true));
    list.push_back(std::make_unique<FakeSource>("fishing", "Fishing", "Fake_fishing.lua", true));
    return list;
}

// A stats-like per-character source and a fishing-like account-wide one, in the registry's order.
inline sources::SourceList upload_sources() {
    sources::SourceList list;
    list.push_back(std::make_unique<FakeSource>("stats", "Stats", "Brondal_Stats.lua", false));
    list.push_back(std::make_unique<FakeSource>("fishing", "Fishing", "Brondal_Fishing.lua", true));
    return list;
}

}  // namespace brondal::core::testing
