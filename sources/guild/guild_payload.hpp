#pragma once

#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/value.hpp"
#include "sources/records.hpp"

namespace brondal::sources::guild {

inline constexpr std::int64_t GUILD_PAYLOAD_VERSION = 1;

// One upload of the given documents; `files` are all the parsed files of the build, in the build's order.
nlohmann::json guild_payload(std::vector<nlohmann::json> documents, const UploadContext& context,
                             std::span<const savedvars::SavedVariables* const> files);

// The same upload as text, from the documents' texts (`payload_text` of each): the whole payload as one
// JSON value would take several times the size of its text.
std::string guild_payload_text(const std::vector<std::string>& documents, const UploadContext& context,
                               std::span<const savedvars::SavedVariables* const> files);

}  // namespace brondal::sources::guild
