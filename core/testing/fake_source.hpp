#pragma once

// Account-wide sources for tests, reading "Fake_{id}.lua". A file's characters are its globals, in file
// order; a global named Outdated makes the comparison fail. Each status carries, in `realm`, the sync
// state it was compared against, so a test sees what the flow handed over.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sources/registry.hpp"
#include "sources/source.hpp"

namespace brondal::core::testing {

inline constexpr std::string_view FAKE_OUTDATED_TEXT = "Update the addon.";

class FakeSource final : public sources::Source {
  public:
    FakeSource(std::string id, std::string title)
        : id_(std::move(id)),
          title_(std::move(title)),
          file_name_("Fake_" + id_ + ".lua"),
          sync_state_path_("/" + id_ + "/sync-state"),
          uploads_path_("/" + id_ + "/uploads") {}

    std::string_view id() const override { return id_; }
    std::string_view title() const override { return title_; }
    std::string_view file_name() const override { return file_name_; }
    bool account_wide() const override { return true; }
    std::string_view sync_state_path() const override { return sync_state_path_; }
    std::string_view uploads_path() const override { return uploads_path_; }

    Expected<std::vector<sources::CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const override {
        if (file.global("Outdated") != nullptr) return Unexpected(std::string(FAKE_OUTDATED_TEXT));
        std::vector<sources::CharacterStatus> statuses;
        for (const auto& global : file.globals()) {
            sources::CharacterStatus status;
            status.guid = std::string(global.name);
            status.name = "Name " + status.guid;
            status.realm = sync_state.dump();
            status.game = "retail";
            statuses.push_back(std::move(status));
        }
        return statuses;
    }

    Expected<sources::UploadBatch, std::string> build_uploads(
        std::span<const savedvars::SavedVariables* const>, const nlohmann::json&,
        const sources::UploadContext&) const override {
        return Unexpected(std::string("the fake sources build nothing"));
    }

  private:
    std::string id_, title_, file_name_, sync_state_path_, uploads_path_;
};

// Ids and titles of the real sources, in their order.
inline sources::SourceList fake_sources() {
    sources::SourceList list;
    list.push_back(std::make_unique<FakeSource>("stats", "Stats"));
    list.push_back(std::make_unique<FakeSource>("guild", "Guild"));
    list.push_back(std::make_unique<FakeSource>("fishing", "Fishing"));
    return list;
}

}  // namespace brondal::core::testing
