/*
 * Prepares what a source needs to build its payloads and hands the build to the source.
 * `read_install_id` takes the core addon's identifier only when it has exactly the expected form.
 * `local_time_zone` turns the system's zone name into UTF-8. `build_source_uploads` puts these and
 * the caller's values into one `UploadContext`, runs the source's build under its memory limit,
 * and wraps any error text from the source as `SyncError::other`.
 */
#include "core/upload/upload_context.hpp"

#include <algorithm>
#include <utility>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "platform/time_zone.hpp"

namespace brondal::core {

// Any of these gives none: the global missing or not a table, `installID` missing or not a string,
// a length other than `INSTALL_ID_LENGTH`, or one character that is not lower-case hex. For
// example, 32 digits with a single `A` among them are refused.
std::optional<std::string> read_install_id(const savedvars::SavedVariables& core_file) {
    const savedvars::Value* table = core_file.global("BrondalCoreDB");
    if (table == nullptr || !table->is_table()) return std::nullopt;
    const savedvars::Value* id = table->as_table().get("installID");
    if (id == nullptr || !id->is_string()) return std::nullopt;
    std::string_view text = id->as_string();
    // A hex digit that is also an upper-case letter is rejected, so only 0-9 and a-f pass.
    bool lower_hex = std::all_of(text.begin(), text.end(),
                                 [](char c) { return is_ascii_hex_digit(c) && !is_ascii_upper_alpha(c); });
    if (text.size() != INSTALL_ID_LENGTH || !lower_hex) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> local_time_zone() {
    // The name goes into every payload, whose writer accepts only UTF-8; TZ and the zone files may hold
    // any bytes.
    auto name = platform::local_time_zone_name();
    if (!name) return std::nullopt;
    return to_utf8_lossy(*name);
}

Expected<sources::UploadBatch, SyncError> build_source_uploads(
    const sources::Source& source, std::span<const savedvars::SavedVariables* const> files,
    const nlohmann::json& sync_state, std::string game_folder, std::optional<std::string> install_id,
    const std::set<std::string>& excluded, const std::vector<sources::CombatLogFile>& combat_logs) {
    // The client info is default-built. `payload_limit` is always `sources::MAX_PAYLOAD_BYTES`;
    // callers can't change it.
    sources::UploadContext context{
        .client = sources::ClientInfo{},
        .timezone = local_time_zone(),
        .gameFolder = std::move(game_folder),
        .installID = std::move(install_id),
        .excluded = excluded,
        .combat_logs = combat_logs,
        .payload_limit = sources::MAX_PAYLOAD_BYTES,
    };
    auto batch = sources::build_uploads_within_memory(source, files, sync_state, context);
    // Only the source's text is kept, under the `Other` kind, so the caller shows it unchanged.
    if (!batch) return Unexpected(SyncError::other(std::move(batch).error()));
    return std::move(batch).value();
}

}  // namespace brondal::core
