/*
 * Reads each character's stats file into one JSON document and builds the stats upload from those
 * documents. read_stats_file checks the table's size before turning it into JSON.
 * character_to_send then keeps only the sessions and segments newer than the character's sync
 * state, attach_paths adds instance paths to combat-logged sessions, and build_stats_payloads
 * packs the documents into payloads under the size limit. build_whole_stats_uploads calls these in
 * that order and turns each payload into text, together with the new-element counts.
 */
#pragma once

// The stats upload with each character's whole table turned into one JSON document: what the program
// writes an element at a time straight from the parsed table, in the form the tests compare it with.

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/payload_text.hpp"
#include "sources/records.hpp"
#include "sources/stats/stats_file.hpp"
#include "sources/stats/stats_payload.hpp"
#include "sources/stats/stats_sync_state.hpp"

namespace brondal::sources::testing {

// A character's identity fields, copied from the parsed file, beside its table in JSON form.
struct StatsCharacter {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    nlohmann::json data;  // the whole table, always an object
};

// Refuses a table whose JSON form would not fit in the file's memory budget.
inline Expected<StatsCharacter, stats::StatsFileError> read_stats_file(
    const savedvars::SavedVariables& file) {
    const stats::StatsCharacter character = TRY(stats::read_stats_file(file));
    // The JSON memory is checked before to_json is called, so a table over the budget is refused
    // without its JSON form ever being built.
    if (character.table->to_json_memory() > savedvars::json_memory_budget(file)) {
        return Unexpected(stats::StatsFileError{stats::StatsFileError::Kind::TooLarge, 0, {}});
    }
    return StatsCharacter{character.guid, character.name, character.realm, character.game,
                          character.table->to_json()};
}

// Returns pointers into `data` for each element stored under `key`: an array gives its items and
// an object gives its member values. A missing key, a non-object `data` or a scalar under the key
// gives an empty list. The pointers stay valid only while `data` is unchanged.
inline std::vector<const nlohmann::json*> list_elements(const nlohmann::json& data, std::string_view key) {
    std::vector<const nlohmann::json*> elements;
    if (!data.is_object()) return elements;
    const auto found = data.find(key);
    if (found == data.end() || !(found->is_array() || found->is_object())) return elements;
    for (const auto& element : *found)
        elements.push_back(&element);
    return elements;
}

// Reads only integers that fit int64: unsigned values up to its maximum are converted, while
// floats, strings and larger unsigned values give nullopt.
inline std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    return std::nullopt;
}

// An element counts as new unless it carries an integer time at `time_key` that is at most the
// threshold. No threshold, a non-object element, a missing time or a non-integer time all count as
// new. With threshold 100, a time of 100 is old and 101 is new.
inline bool is_new(const nlohmann::json& element, std::string_view time_key,
                   std::optional<std::int64_t> threshold) {
    if (!threshold || !element.is_object()) return true;
    const auto found = element.find(time_key);
    if (found == element.end()) return true;
    const auto time = json_int64(*found);
    return !time || *time > *threshold;
}

// Copies of the new elements, kept in their stored order.
inline std::vector<nlohmann::json> select_new(const nlohmann::json& data, std::string_view key,
                                              std::string_view time_key,
                                              std::optional<std::int64_t> threshold) {
    std::vector<nlohmann::json> selected;
    for (const auto* element : list_elements(data, key)) {
        if (is_new(*element, time_key, threshold)) selected.push_back(*element);
    }
    return selected;
}

// Totals and new counts for sessions and segments, passed positionally. Sessions are judged by
// startTime against lastSessionStart, and segments by t1 against lastSegmentEnd. A character
// absent from the state has no thresholds, so all of its elements count as new.
inline stats::NewCounts count_new(const StatsCharacter& character, const stats::SyncState& state) {
    const auto* sync = state.find(character.guid);
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    return stats::NewCounts{
        list_elements(character.data, "sessions").size(),
        select_new(character.data, "sessions", "startTime", session_threshold).size(),
        list_elements(character.data, "segments").size(),
        select_new(character.data, "segments", "t1", segment_threshold).size(),
    };
}

// Returns a copy of the table without its buffed member, with sessions and segments cut down to
// the new elements. Both members are always set, to an empty array when the table has none;
// attach_paths relies on this when it calls at("sessions").
inline nlohmann::json character_to_send(const StatsCharacter& character, const stats::CharacterSync* sync) {
    auto document = character.data;
    document.erase("buffed");
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    document["sessions"] = select_new(character.data, "sessions", "startTime", session_threshold);
    document["segments"] = select_new(character.data, "segments", "t1", segment_threshold);
    return document;
}

// A session has a combat window only when combatLog is exactly true and both startTime and endTime
// read as int64. Any other session gives nullopt and gets no path.
inline std::optional<stats::CombatWindow> session_window(const nlohmann::json& session) {
    if (!session.is_object()) return std::nullopt;
    const auto combat_log = session.find("combatLog");
    if (combat_log == session.end() || *combat_log != true) return std::nullopt;
    const auto start = session.find("startTime");
    const auto end = session.find("endTime");
    if (start == session.end() || end == session.end()) return std::nullopt;
    const auto start_time = json_int64(*start);
    const auto end_time = json_int64(*end);
    if (!start_time || !end_time) return std::nullopt;
    return stats::CombatWindow{*start_time, *end_time};
}

struct StatsBuild {
    std::vector<stats::StatsPayload> payloads;
    std::uint64_t characters = 0;
    std::uint64_t sessions = 0;
    std::uint64_t segments = 0;
};

// Works in two passes. The first gathers each character's combat windows in index order, so that
// the windows of all characters are matched against the logs in one call. The second looks up each
// character's points by guid and sets instancePath on every windowed session whose points in that
// window are not empty. `documents` must line up with `characters` by index, and each must hold a
// sessions member.
inline void attach_paths(std::span<const StatsCharacter> characters, std::span<nlohmann::json> documents,
                         std::span<const CombatLogFile> logs) {
    std::vector<std::string> guids;
    std::vector<std::vector<stats::CombatWindow>> windows;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        guids.push_back(characters[i].guid);
        auto& own = windows.emplace_back();
        for (const auto& session : documents[i].at("sessions")) {
            if (const auto window = session_window(session)) own.push_back(*window);
        }
    }
    const auto points = stats::points_for_windows(guids, windows, logs);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto found = points.find(characters[i].guid);
        if (found == points.end()) continue;
        for (auto& session : documents[i].at("sessions")) {
            const auto window = session_window(session);
            if (!window) continue;
            auto path = stats::points_in_window(found->second, *window);
            if (!path.empty()) session["instancePath"] = std::move(path);
        }
    }
}

// Paths are attached before any size is measured, so the limit counts them; the running sum covers
// only the documents' own text. Documents are packed greedily in character order: one starts a new
// payload when adding it to a non-empty payload would pass payload_limit. A document larger than
// the limit goes alone into its own payload. With a limit of 100 and texts of 60, 50 and 30 bytes,
// the payloads hold 60, then 50 and 30.
inline StatsBuild build_stats_payloads(std::span<const StatsCharacter> characters,
                                       const stats::SyncState& state, const UploadContext& context) {
    std::vector<nlohmann::json> documents;
    for (const auto& character : characters)
        documents.push_back(character_to_send(character, state.find(character.guid)));
    attach_paths(characters, documents, context.combat_logs);

    StatsBuild build;
    build.characters = characters.size();
    auto current = stats::new_payload(context);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto counts = count_new(characters[i], state);
        build.sessions += counts.new_sessions;
        build.segments += counts.new_segments;
        const std::uint64_t size = payload_text(documents[i]).size();
        if (!current.characters.empty() && sum + size > context.payload_limit) {
            build.payloads.push_back(std::move(current));
            current = stats::new_payload(context);
            sum = 0;
        }
        current.characters.push_back(std::move(documents[i]));
        sum += size;
    }
    if (!current.characters.empty()) build.payloads.push_back(std::move(current));
    return build;
}

// StatsSource::build_uploads by whole documents.
inline Expected<UploadBatch, std::string> build_whole_stats_uploads(
    std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
    const UploadContext& context) {
    const auto state = TRY(stats::read_stats_sync_state(sync_state));
    std::vector<StatsCharacter> characters;
    for (const auto* file : files) {
        auto character = read_stats_file(*file);
        if (!character) return Unexpected(stats::stats_file_error_text(character.error()));
        // Each file is read, and its error returned, before the exclusion is checked, so an
        // unreadable excluded file still fails the whole batch.
        if (!context.excluded.contains(character->guid)) characters.push_back(std::move(*character));
    }
    const auto build = build_stats_payloads(characters, state, context);
    // The character count covers only those left after exclusion; the two labels pair with the new
    // segment and new session counts.
    UploadBatch batch{{}, build.characters, {{"path segment", build.segments}, {"session", build.sessions}}};
    for (const auto& payload : build.payloads)
        batch.payloads.push_back(payload_text(payload.to_json()));
    return batch;
}

}  // namespace brondal::sources::testing
