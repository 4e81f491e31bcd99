#pragma once

// The stats upload bodies: each character's table with only what the site doesn't hold, paths from the
// combat logs on the new sessions that ask for them, packed into payloads under a size limit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "sources/records.hpp"
#include "sources/stats/combat_log.hpp"
#include "sources/stats/stats_file.hpp"
#include "sources/stats/stats_sync_state.hpp"

namespace brondal::sources::stats {

inline constexpr std::uint32_t STATS_PAYLOAD_VERSION = 1;
inline constexpr std::size_t MAX_POINTS_PER_SESSION = 20000;
// Logs last written this long before the earliest session still count: a log's time is its last write.
inline constexpr std::int64_t LOG_MODIFIED_SLACK_SECONDS = 60;

struct StatsPayload {
    std::uint32_t payloadVersion = STATS_PAYLOAD_VERSION;
    ClientInfo client;
    std::optional<std::string> timezone;
    std::optional<std::string> gameFolder;
    std::optional<std::string> installID;
    std::vector<nlohmann::json> characters;

    nlohmann::json to_json() const;
};

// A new session's time window whose combat-log path is wanted; `start` may be after `end`.
struct CombatWindow {
    std::int64_t start;
    std::int64_t end;
};

struct StatsBuild {
    std::vector<std::string> payloads;  // the upload bodies as compact JSON text
    std::uint64_t characters = 0;
    std::uint64_t sessions = 0;
    std::uint64_t segments = 0;
};

// The first failing file ends the reading with its text.
Expected<std::vector<StatsCharacter>, std::string> read_stats_files(
    std::span<const savedvars::SavedVariables* const> files);
std::vector<StatsCharacter> without_excluded(std::vector<StatsCharacter> characters,
                                             const std::set<std::string>& excluded);

// The payload of the context, without characters.
StatsPayload new_payload(const UploadContext& context);

// The session's window when it asks for a combat log with whole start and end times.
std::optional<CombatWindow> session_window(const savedvars::Value& session);
std::optional<std::int64_t> earliest_window_start(std::span<const std::vector<CombatWindow>> windows);
// Logs whose last write is at or after the earliest start less the slack, and those whose time can't be
// read or lies before 1970.
std::vector<std::filesystem::path> select_combat_logs(std::span<const CombatLogFile> logs,
                                                      std::int64_t earliest_start);
std::vector<std::string> guids_with_windows(std::span<const std::string> guids,
                                            std::span<const std::vector<CombatWindow>> windows);
// The path points of the characters (`guids`, each with its `windows`) that have a window, from the logs
// worth reading; none when no log is.
PointLists points_for_windows(std::span<const std::string> guids,
                              std::span<const std::vector<CombatWindow>> windows,
                              std::span<const CombatLogFile> logs);
// The points inside the window, as JSON [time, instance, pos1, pos2], at most MAX_POINTS_PER_SESSION.
nlohmann::json points_in_window(std::span<const PathPoint> points, const CombatWindow& window);

// Each character's document is written straight from the parsed table, never held as a JSON value: once
// only counted, to measure it, and once into its payload, whose text is made at its exact length.
StatsBuild build_stats_payloads(std::span<const StatsCharacter> characters, const SyncState& state,
                                const UploadContext& context);

}  // namespace brondal::sources::stats
