#pragma once

// The interface of one data source. Implementations hold no state, so any operation may run on several
// threads at once.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "savedvars/value.hpp"
#include "sources/records.hpp"

namespace brondal::sources {

class Source {
  public:
    virtual ~Source() = default;

    virtual std::string_view id() const = 0;
    virtual std::string_view title() const = 0;
    virtual std::string_view file_name() const = 0;
    virtual bool account_wide() const = 0;
    virtual std::string_view sync_state_path() const = 0;
    virtual std::string_view uploads_path() const = 0;

    // One parsed file against the site's sync state (JSON null: the site holds nothing); the error text
    // concerns the whole file.
    virtual Expected<std::vector<CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const = 0;

    // The payloads of several parsed files of one account, in the caller's order.
    virtual Expected<UploadBatch, std::string> build_uploads(
        std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
        const UploadContext& context) const = 0;
};

}  // namespace brondal::sources
