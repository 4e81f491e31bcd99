#pragma once

// What a source's payload build learns about the uploader and the player's installation.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "core/game/sync_error.hpp"
#include "savedvars/value.hpp"
#include "sources/source.hpp"

namespace brondal::core {

inline constexpr std::size_t INSTALL_ID_LENGTH = 32;

// `installID` of the core addon's table `BrondalCoreDB`, when it is 32 lower-case hexadecimal digits.
std::optional<std::string> read_install_id(const savedvars::SavedVariables& core_file);

// The name of the user's current time zone; none when the system does not say.
std::optional<std::string> local_time_zone();

// Fills the upload context of one account group and lets the source build its payloads; the source's
// error text comes back as `SyncError::Kind::Other`.
Expected<sources::UploadBatch, SyncError> build_source_uploads(
    const sources::Source& source, std::span<const savedvars::SavedVariables* const> files,
    const nlohmann::json& sync_state, std::string game_folder, std::optional<std::string> install_id,
    const std::set<std::string>& excluded, const std::vector<sources::CombatLogFile>& combat_logs);

}  // namespace brondal::core
