#include "sources/stats/stats_payload.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/checked.hpp"
#include "sources/payload_text.hpp"

namespace brondal::sources::stats {

namespace {

std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

nlohmann::json coordinate(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
}

StatsPayload new_payload(const UploadContext& context) {
    return StatsPayload{STATS_PAYLOAD_VERSION, context.client,    context.timezone,
                        context.gameFolder,    context.installID, {}};
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
}

void attach_paths(std::span<const StatsCharacter> characters, std::span<nlohmann::json> documents,
                  const std::vector<std::filesystem::path>& logs,
                  std::span<const std::vector<CombatWindow>> windows) {
    const auto points = read_combat_logs(logs, guids_with_windows(characters, windows));
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto found = points.find(characters[i].guid);
        if (found == points.end()) continue;
        for (auto& session : documents[i].at("sessions")) {
            const auto window = session_window(session);
            if (!window) continue;
            auto path = points_in_window(found->second, *window);
            if (!path.empty()) session["instancePath"] = std::move(path);
        }
    }
}

}  // namespace

nlohmann::json StatsPayload::to_json() const {
    nlohmann::json json = {
        {"characters", characters},
        {"client", client.to_json()},
        {"gameFolder", optional_text(gameFolder)},
        {"payloadVersion", payloadVersion},
        {"timezone", optional_text(timezone)},
    };
    if (installID) json["installID"] = *installID;
    return json;
}

Expected<std::vector<StatsCharacter>, std::string> read_stats_files(
    std::span<const savedvars::SavedVariables* const> files) {
    std::vector<StatsCharacter> characters;
    for (const auto* file : files) {
        auto character = read_stats_file(*file);
        if (!character) return Unexpected(stats_file_error_text(character.error()));
        characters.push_back(std::move(*character));
    }
    return characters;
}

std::vector<StatsCharacter> without_excluded(std::vector<StatsCharacter> characters,
                                             const std::set<std::string>& excluded) {
    std::erase_if(characters,
                  [&](const StatsCharacter& character) { return excluded.contains(character.guid); });
    return characters;
}

nlohmann::json character_to_send(const StatsCharacter& character, const CharacterSync* sync) {
    auto document = character.data;
    document.erase("buffed");
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    document["sessions"] = select_new(character.data, "sessions", "startTime", session_threshold);
    document["segments"] = select_new(character.data, "segments", "t1", segment_threshold);
    return document;
}

std::vector<nlohmann::json> characters_to_send(std::span<const StatsCharacter> characters,
                                               const SyncState& state) {
    std::vector<nlohmann::json> documents;
    for (const auto& character : characters)
        documents.push_back(character_to_send(character, state.find(character.guid)));
    return documents;
}

std::optional<CombatWindow> session_window(const nlohmann::json& session) {
    if (!session.is_object()) return std::nullopt;
    const auto combat_log = session.find("combatLog");
    if (combat_log == session.end() || *combat_log != true) return std::nullopt;
    const auto start = session.find("startTime");
    const auto end = session.find("endTime");
    if (start == session.end() || end == session.end()) return std::nullopt;
    const auto start_time = json_int64(*start);
    const auto end_time = json_int64(*end);
    if (!start_time || !end_time) return std::nullopt;
    return CombatWindow{*start_time, *end_time};
}

std::vector<std::vector<CombatWindow>> combat_windows(std::span<const nlohmann::json> documents) {
    std::vector<std::vector<CombatWindow>> windows;
    for (const auto& document : documents) {
        auto& own = windows.emplace_back();
        for (const auto& session : document.at("sessions")) {
            if (const auto window = session_window(session)) own.push_back(*window);
        }
    }
    return windows;
}

std::optional<std::int64_t> earliest_window_start(std::span<const std::vector<CombatWindow>> windows) {
    std::optional<std::int64_t> earliest;
    for (const auto& own : windows) {
        for (const auto& window : own) {
            if (!earliest || window.start < *earliest) earliest = window.start;
        }
    }
    return earliest;
}

std::vector<std::filesystem::path> select_combat_logs(std::span<const CombatLogFile> logs,
                                                      std::int64_t earliest_start) {
    const std::int64_t from = checked_sub(earliest_start, LOG_MODIFIED_SLACK_SECONDS)
                                  .value_or(std::numeric_limits<std::int64_t>::min());
    std::vector<std::filesystem::path> selected;
    for (const auto& log : logs) {
        const bool known = log.modified && *log.modified >= 0;
        if (!known || *log.modified >= from) selected.push_back(log.path);
    }
    return selected;
}

std::vector<std::string> guids_with_windows(std::span<const StatsCharacter> characters,
                                            std::span<const std::vector<CombatWindow>> windows) {
    std::vector<std::string> guids;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (!windows[i].empty()) guids.push_back(characters[i].guid);
    }
    return guids;
}

nlohmann::json points_in_window(std::span<const PathPoint> points, const CombatWindow& window) {
    auto path = nlohmann::json::array();
    for (const auto& point : points) {
        if (point.time < window.start || point.time > window.end) continue;
        path.push_back({point.time, point.instance, coordinate(point.pos1), coordinate(point.pos2)});
        if (path.size() == MAX_POINTS_PER_SESSION) break;
    }
    return path;
}

StatsBuild build_stats_payloads(std::span<const StatsCharacter> characters, const SyncState& state,
                                const UploadContext& context) {
    auto documents = characters_to_send(characters, state);
    const auto windows = combat_windows(documents);
    if (const auto earliest = earliest_window_start(windows)) {
        const auto logs = select_combat_logs(context.combat_logs, *earliest);
        if (!logs.empty()) attach_paths(characters, documents, logs, windows);
    }

    StatsBuild build;
    build.characters = characters.size();
    auto current = new_payload(context);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto counts = count_new(characters[i], state);
        build.sessions += counts.new_sessions;
        build.segments += counts.new_segments;
        const std::uint64_t size = payload_text(documents[i]).size();
        if (!current.characters.empty() && sum + size > context.payload_limit) {
            build.payloads.push_back(std::move(current));
            current = new_payload(context);
            sum = 0;
        }
        current.characters.push_back(std::move(documents[i]));
        sum += size;
    }
    if (!current.characters.empty()) build.payloads.push_back(std::move(current));
    return build;
}

std::vector<nlohmann::json> payloads_to_json(std::span<const StatsPayload> payloads) {
    std::vector<nlohmann::json> json;
    for (const auto& payload : payloads)
        json.push_back(payload.to_json());
    return json;
}

}  // namespace brondal::sources::stats
