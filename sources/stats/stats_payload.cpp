/*
 * Builds the stats upload bodies. For each character, document_to_send picks the sessions and
 * segments newer than the sync state. attach_paths reads the combat logs once for all characters
 * and gives each new session that has a window the compact text of its path points. write_document
 * writes the character's table with those lists in place. build_stats_payloads measures each
 * document by writing it to a counting TextOut, packs consecutive documents under the payload
 * limit, then writes each payload into a string reserved at its exact length.
 */
#include "sources/stats/stats_payload.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/checked.hpp"
#include "sources/payload_text.hpp"
#include "sources/value_text.hpp"

namespace brondal::sources::stats {

namespace {

using savedvars::Value;

// Infinity and NaN positions become JSON null, since JSON has no number for them; finite values
// stay numbers.
nlohmann::json coordinate(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
}

// An absent text is written as null, so the key is still present in the payload.
nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
}

// Gives nothing when the member is absent or not an integer, so a float time such as 1000.0 yields
// no window.
std::optional<std::int64_t> integer_of(const Value* value) {
    if (value == nullptr || !value->is_integer()) return std::nullopt;
    return value->as_integer();
}

// One character's document as it is written: the new sessions, each with the text of its "instancePath"
// (empty for none), and the new segments.
struct Document {
    // Points at the caller's character, so the Document must not outlive the characters span it
    // was built from.
    const StatsCharacter* character = nullptr;
    std::vector<const Value*> sessions;
    // Parallel to sessions, index for index; an empty string means the session is written exactly
    // as the table holds it.
    std::vector<std::string> paths;
    std::vector<const Value*> segments;
};

Document document_to_send(const StatsCharacter& character, const CharacterSync* sync) {
    // A character the state doesn't hold gets nullopt for both thresholds.
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    Document document{&character,
                      select_new(*character.table, "sessions", "startTime", session_threshold),
                      {},
                      select_new(*character.table, "segments", "t1", segment_threshold)};
    // Every path starts empty; attach_paths fills only those of sessions whose window holds
    // points.
    document.paths.resize(document.sessions.size());
    return document;
}

std::vector<CombatWindow> windows_of(const Document& document) {
    std::vector<CombatWindow> windows;
    for (const Value* session : document.sessions) {
        if (const auto window = session_window(*session)) windows.push_back(*window);
    }
    return windows;
}

// The logs are read in one pass for every character. guids and windows are built as parallel
// vectors, index i belonging to documents[i].
void attach_paths(std::span<Document> documents, std::span<const CombatLogFile> logs) {
    std::vector<std::string> guids;
    std::vector<std::vector<CombatWindow>> windows;
    for (const Document& document : documents) {
        guids.push_back(document.character->guid);
        windows.push_back(windows_of(document));
    }
    const PointLists points = points_for_windows(guids, windows, logs);
    for (Document& document : documents) {
        const auto found = points.find(document.character->guid);
        // A character with no points in the logs keeps every session as written.
        if (found == points.end()) continue;
        for (std::size_t i = 0; i < document.sessions.size(); ++i) {
            // The window is recomputed per index because windows_of dropped sessions without one,
            // so its positions no longer line up with paths.
            const auto window = session_window(*document.sessions[i]);
            if (!window) continue;
            const auto path = points_in_window(found->second, *window);
            // An empty path leaves the string empty, so a session whose window holds no point
            // keeps any instancePath it already has.
            if (!path.empty()) document.paths[i] = payload_text(path);
        }
    }
}

void write_elements(TextOut& out, std::span<const Value* const> elements,
                    std::span<const std::string> paths) {
    out.append('[');
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out.append(',');
        // Segments pass no paths, so only sessions are ever rewritten.
        if (paths.empty() || paths[i].empty()) {
            write_json(out, *elements[i]);
            continue;
        }
        // A session with a window is a table with text keys, so it is written as an object.
        const MemberOverride path[] = {{"instancePath", [&](TextOut& text) { text.append(paths[i]); }}};
        // The override puts the path text in as instancePath, replacing the session's own value or
        // adding the key when it has none.
        write_json_object(out, elements[i]->as_table(), path);
    }
    out.append(']');
}

void write_document(TextOut& out, const Document& document) {
    const MemberOverride members[] = {
        {"buffed", nullptr},
        {"segments", [&](TextOut& text) { write_elements(text, document.segments, {}); }},
        {"sessions", [&](TextOut& text) { write_elements(text, document.sessions, document.paths); }},
    };
    // buffed is dropped, and segments and sessions are written from the selected lists, as [] when
    // nothing is new, even if the table lacks them.
    write_json_object(out, *document.character->table, members);
}

// A default TextOut only counts, so this gives the exact length write_document will produce
// without building the text.
std::size_t measure(const Document& document) {
    TextOut counter;
    write_document(counter, document);
    return counter.size();
}

// The payload of the documents, of the given sizes, written in one string of its length.
std::string payload_text_of(const TextAroundList& around, std::span<const Document> documents,
                            std::span<const std::size_t> sizes) {
    // finish_payload always passes at least one document, so there are documents.size() - 1
    // commas. For documents of 600, 400 and 100 bytes with 20 bytes before and 2 after: 20 + 2 + 2
    // + 1100 = 1124.
    std::size_t length = around.before.size() + around.after.size() + documents.size() - 1;
    for (const std::size_t size : sizes)
        length += size;
    std::string text;
    text.reserve(length);
    TextOut out(text);
    out.append(around.before);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (i > 0) out.append(',');
        write_document(out, documents[i]);
    }
    out.append(around.after);
    return text;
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
    // installID is left out entirely when absent, unlike timezone and gameFolder, which are sent
    // as null.
    if (installID) json["installID"] = *installID;
    return json;
}

Expected<std::vector<StatsCharacter>, std::string> read_stats_files(
    std::span<const savedvars::SavedVariables* const> files) {
    std::vector<StatsCharacter> characters;
    for (const auto* file : files) {
        auto character = read_stats_file(*file);
        // Stops at the first failing file and discards the characters already read.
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

StatsPayload new_payload(const UploadContext& context) {
    return StatsPayload{STATS_PAYLOAD_VERSION, context.client,    context.timezone,
                        context.gameFolder,    context.installID, {}};
}

std::optional<CombatWindow> session_window(const Value& session) {
    if (!session.is_table()) return std::nullopt;
    const savedvars::Table& table = session.as_table();
    const Value* combat_log = table.get("combatLog");
    // Only a session table whose combatLog is the boolean true counts; combatLog = 1 gives no
    // window.
    if (combat_log == nullptr || !combat_log->is_bool() || !combat_log->as_bool()) return std::nullopt;
    const auto start = integer_of(table.get("startTime"));
    const auto end = integer_of(table.get("endTime"));
    // start is not checked against end: a reversed window is still returned, and points_in_window
    // then finds no point in it.
    if (!start || !end) return std::nullopt;
    return CombatWindow{*start, *end};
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
    // If subtracting the slack overflows, from becomes the lowest int64 and every log is kept.
    // With an earliest start of 10000, from is 9940: a log last written at 9939 is dropped and one
    // at 9940 is kept.
    const std::int64_t from = checked_sub(earliest_start, LOG_MODIFIED_SLACK_SECONDS)
                                  .value_or(std::numeric_limits<std::int64_t>::min());
    std::vector<std::filesystem::path> selected;
    for (const auto& log : logs) {
        // A missing or negative time counts as unknown, and such a log is always read.
        const bool known = log.modified && *log.modified >= 0;
        if (!known || *log.modified >= from) selected.push_back(log.path);
    }
    return selected;
}

std::vector<std::string> guids_with_windows(std::span<const std::string> guids,
                                            std::span<const std::vector<CombatWindow>> windows) {
    std::vector<std::string> with;
    for (std::size_t i = 0; i < guids.size(); ++i) {
        // windows is indexed like guids and must be at least as long.
        if (!windows[i].empty()) with.push_back(guids[i]);
    }
    return with;
}

PointLists points_for_windows(std::span<const std::string> guids,
                              std::span<const std::vector<CombatWindow>> windows,
                              std::span<const CombatLogFile> logs) {
    const auto earliest = earliest_window_start(windows);
    // No new session with a window means no log is read at all.
    if (!earliest) return {};
    const auto selected = select_combat_logs(logs, *earliest);
    if (selected.empty()) return {};
    return read_combat_logs(selected, guids_with_windows(guids, windows));
}

nlohmann::json points_in_window(std::span<const PathPoint> points, const CombatWindow& window) {
    auto path = nlohmann::json::array();
    for (const auto& point : points) {
        // Both bounds are inclusive: window {100, 101} keeps the points at 100 and 101. Points
        // keep their order in the list.
        if (point.time < window.start || point.time > window.end) continue;
        path.push_back({point.time, point.instance, coordinate(point.pos1), coordinate(point.pos2)});
        // With 25000 points at seconds 0 to 24999 in the window, the copy stops at the one at
        // 19999.
        if (path.size() == MAX_POINTS_PER_SESSION) break;
    }
    return path;
}

StatsBuild build_stats_payloads(std::span<const StatsCharacter> characters, const SyncState& state,
                                const UploadContext& context) {
    std::vector<Document> documents;
    documents.reserve(characters.size());
    for (const auto& character : characters)
        documents.push_back(document_to_send(character, state.find(character.guid)));
    // Paths must be attached before measuring, since they change each document's length.
    attach_paths(documents, context.combat_logs);

    StatsBuild build;
    build.characters = characters.size();
    // The payload without characters is written once and split around its characters list, so each
    // payload is before, the documents joined by commas, then after.
    const TextAroundList around = text_around_list(new_payload(context).to_json(), "characters");
    std::vector<std::size_t> sizes;
    std::size_t first = 0;
    std::uint64_t sum = 0;
    // Closes the payload holding documents [first, end) and starts the next one at end.
    const auto finish_payload = [&](std::size_t end) {
        build.payloads.push_back(payload_text_of(around, std::span(documents).subspan(first, end - first),
                                                 std::span(sizes).subspan(first, end - first)));
        first = end;
        sum = 0;
    };
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // These counts include every selected session and segment, whether or not a path was
        // found.
        build.sessions += documents[i].sessions.size();
        build.segments += documents[i].segments.size();
        const std::uint64_t size = sizes.emplace_back(measure(documents[i]));
        // i > first keeps at least one document per payload, so a document over the limit travels
        // alone. Only document sizes are summed, not the wrapper or commas. For 600, 400, 100
        // under 1000: 600, then 1000 (not over), then 1100 closes the first payload at two
        // documents.
        if (i > first && sum + size > context.payload_limit) finish_payload(i);
        sum += size;
    }
    // Writes the last open payload; with no characters none is open and payloads stays empty.
    if (first < documents.size()) finish_payload(documents.size());
    return build;
}

}  // namespace brondal::sources::stats
