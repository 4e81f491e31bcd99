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

// What a compare or a build gives when the file's data would not fit in memory: a file the reader took
// can still hold more than the machine can turn into JSON.
inline constexpr std::string_view SOURCE_TOO_LARGE =
    "the file is too large to compare within the memory limit";

// Source::compare and Source::build_uploads, where a lack of memory is the SOURCE_TOO_LARGE error of that
// file or build rather than the end of the program.
Expected<std::vector<CharacterStatus>, std::string> compare_within_memory(
    const Source& source, const savedvars::SavedVariables& file, const nlohmann::json& sync_state);
Expected<UploadBatch, std::string> build_uploads_within_memory(
    const Source& source, std::span<const savedvars::SavedVariables* const> files,
    const nlohmann::json& sync_state, const UploadContext& context);

}  // namespace brondal::sources
