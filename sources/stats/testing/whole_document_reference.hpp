/*
 * Builds the reference batch by converting each character's whole table to JSON, refusing it first
 * when an estimate passes a budget scaled from the file's text, then filtering sessions and
 * segments with the same threshold rule as the program, dropping buffed, attaching instancePath
 * from the combat logs and packing the documents into payloads up to the payload limit.
 */
#pragma once

// The tests' reference for the stats upload: each character's whole table turned into one JSON document
// and cut down there, the plain way to build what the program writes an element at a time straight from
// the parsed table. The tests compare the program's payloads and counts with these.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/value.hpp"
#include "sources/payload_text.hpp"
#include "sources/records.hpp"
#include "sources/source.hpp"
#include "sources/stats/stats_file.hpp"
#include "sources/stats/stats_payload.hpp"
#include "sources/stats/stats_sync_state.hpp"

namespace brondal::sources::stats::reference {

// Holding a table as one JSON value takes about five times a game file's text, and far more for a file
// of tiny values. The reference refuses a table whose estimate passes a multiple of its file's text,
// with a floor and a ceiling, so that a test can show that the program builds what it can't hold.
inline constexpr std::size_t JSON_MEMORY_PER_TEXT_BYTE = 8;
// The floor is 64 MiB and the ceiling 2 GiB.
inline constexpr std::size_t MIN_JSON_MEMORY_BUDGET = std::size_t{64} << 20;
inline constexpr std::size_t MAX_JSON_MEMORY_BUDGET = std::size_t{2} << 30;
// Generous per value: a JSON node, its place in an array or an object member with its key, and the heap
// blocks around them; texts add their bytes.
inline constexpr std::size_t JSON_MEMORY_PER_VALUE = 128;

inline std::size_t json_memory_budget(const savedvars::SavedVariables& file) {
    // This check comes before the multiplication, so text_bytes times 8 can't overflow; any text
    // above 256 MiB gets the ceiling.
    if (file.text_bytes() > MAX_JSON_MEMORY_BUDGET / JSON_MEMORY_PER_TEXT_BYTE) return MAX_JSON_MEMORY_BUDGET;
    // For example, 1 MiB of text gives 8 MiB, which the floor raises to 64 MiB.
    return std::clamp(file.text_bytes() * JSON_MEMORY_PER_TEXT_BYTE, MIN_JSON_MEMORY_BUDGET,
                      MAX_JSON_MEMORY_BUDGET);
}

// An upper estimate of the memory that Table::to_json takes, from a walk that builds nothing.
inline std::size_t json_memory_estimate(const savedvars::Table& table) {
    // The table's own node counts once; each entry adds one more node and its string bytes plus
    // one. For example, { a = "xy" } gives 128 + 128 + 2 + 3 = 261.
    std::size_t bytes = JSON_MEMORY_PER_VALUE;
    for (const savedvars::Table::Entry entry : table.entries()) {
        bytes += JSON_MEMORY_PER_VALUE;
        if (entry.key.is_string()) bytes += entry.key.as_string().size() + 1;
        if (entry.value.is_string()) bytes += entry.value.as_string().size() + 1;
        if (entry.value.is_table()) bytes += json_memory_estimate(entry.value.as_table());
    }
    return bytes;
}

struct WholeCharacter {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    nlohmann::json data;  // the whole table, always an object
};

// The error is the text the stats source gives.
inline Expected<WholeCharacter, std::string> read_whole_character(const savedvars::SavedVariables& file) {
    // File errors come first, with the same text that the source gives.
    const auto character = read_stats_file(file);
    if (!character) return Unexpected(stats_file_error_text(character.error()));
    // The estimate is checked before to_json, so an oversized table is refused without ever being
    // built.
    if (json_memory_estimate(*character->table) > json_memory_budget(file)) {
        return Unexpected(std::string(SOURCE_TOO_LARGE));
    }
    return WholeCharacter{character->guid, character->name, character->realm, character->game,
                          character->table->to_json()};
}

// Elements of an array, or an object's values in nlohmann's sorted key order, which matches
// list_elements; anything else gives none.
inline std::vector<const nlohmann::json*> whole_elements(const nlohmann::json& data, std::string_view key) {
    std::vector<const nlohmann::json*> elements;
    if (!data.is_object()) return elements;
    const auto found = data.find(key);
    if (found == data.end() || !(found->is_array() || found->is_object())) return elements;
    for (const auto& element : *found)
        elements.push_back(&element);
    return elements;
}

inline std::optional<std::int64_t> whole_int64(const nlohmann::json& value) {
    // Signed integers are taken as they are; unsigned ones only up to INT64_MAX, and floats and
    // other values give nullopt.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    return std::nullopt;
}

inline bool is_new_whole_element(const nlohmann::json& element, std::string_view time_key,
                                 std::optional<std::int64_t> threshold) {
    // Same rule as the program: an element is old only when it is an object whose time_key reads
    // as an i64 at or below the threshold. With threshold 100, {"startTime":100} is old and
    // {"startTime":100.0} is new.
    if (!threshold || !element.is_object()) return true;
    const auto found = element.find(time_key);
    if (found == element.end()) return true;
    const auto time = whole_int64(*found);
    return !time || *time > *threshold;
}

inline std::vector<nlohmann::json> new_whole_elements(const nlohmann::json& data, std::string_view key,
                                                      std::string_view time_key,
                                                      std::optional<std::int64_t> threshold) {
    std::vector<nlohmann::json> selected;
    for (const auto* element : whole_elements(data, key)) {
        if (is_new_whole_element(*element, time_key, threshold)) selected.push_back(*element);
    }
    return selected;
}

inline NewCounts count_new_whole(const WholeCharacter& character, const SyncState& state) {
    const auto* sync = state.find(character.guid);
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    return NewCounts{
        whole_elements(character.data, "sessions").size(),
        new_whole_elements(character.data, "sessions", "startTime", session_threshold).size(),
        whole_elements(character.data, "segments").size(),
        new_whole_elements(character.data, "segments", "t1", segment_threshold).size(),
    };
}

// The copy starts from the whole table, so unknown keys such as extra are kept.
inline nlohmann::json whole_document_to_send(const WholeCharacter& character, const CharacterSync* sync) {
    auto document = character.data;
    document.erase("buffed");
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    // Both lists are filtered from the unchanged data and always written as arrays, so an absent
    // or non-list key becomes an empty array.
    document["sessions"] = new_whole_elements(character.data, "sessions", "startTime", session_threshold);
    document["segments"] = new_whole_elements(character.data, "segments", "t1", segment_threshold);
    return document;
}

// A window needs an object session with combatLog exactly true and both times readable as i64.
inline std::optional<CombatWindow> whole_session_window(const nlohmann::json& session) {
    if (!session.is_object()) return std::nullopt;
    const auto combat_log = session.find("combatLog");
    if (combat_log == session.end() || *combat_log != true) return std::nullopt;
    const auto start = session.find("startTime");
    const auto end = session.find("endTime");
    if (start == session.end() || end == session.end()) return std::nullopt;
    const auto start_time = whole_int64(*start);
    const auto end_time = whole_int64(*end);
    if (!start_time || !end_time) return std::nullopt;
    return CombatWindow{*start_time, *end_time};
}

inline void attach_whole_paths(std::span<const WholeCharacter> characters,
                               std::span<nlohmann::json> documents, std::span<const CombatLogFile> logs) {
    std::vector<std::string> guids;
    std::vector<std::vector<CombatWindow>> windows;
    // First pass: gather each character's guid and the windows of the sessions being sent, in the
    // same order, for one points_for_windows call.
    for (std::size_t i = 0; i < characters.size(); ++i) {
        guids.push_back(characters[i].guid);
        auto& own = windows.emplace_back();
        for (const auto& session : documents[i].at("sessions")) {
            if (const auto window = whole_session_window(session)) own.push_back(*window);
        }
    }
    const auto points = points_for_windows(guids, windows, logs);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto found = points.find(characters[i].guid);
        // A character with no points keeps its sessions unchanged.
        if (found == points.end()) continue;
        for (auto& session : documents[i].at("sessions")) {
            const auto window = whole_session_window(session);
            if (!window) continue;
            auto path = points_in_window(found->second, *window);
            // instancePath is added only when the window holds at least one point.
            if (!path.empty()) session["instancePath"] = std::move(path);
        }
    }
}

// What StatsSource::build_uploads gives, by whole documents.
inline Expected<UploadBatch, std::string> build_whole_stats_uploads(
    std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
    const UploadContext& context) {
    // The sync state is read first, then each file in order; the first failing file ends the
    // build.
    const auto state = TRY(read_stats_sync_state(sync_state));
    std::vector<WholeCharacter> characters;
    for (const auto* file : files) {
        auto character = TRY(read_whole_character(*file));
        // Exclusion happens after reading, so an excluded file that fails to read still fails the
        // batch.
        if (!context.excluded.contains(character.guid)) characters.push_back(std::move(character));
    }
    std::vector<nlohmann::json> documents;
    for (const auto& character : characters)
        documents.push_back(whole_document_to_send(character, state.find(character.guid)));
    attach_whole_paths(characters, documents, context.combat_logs);

    // The character count is taken after exclusion.
    UploadBatch batch{{}, characters.size(), {}};
    std::uint64_t sessions = 0;
    std::uint64_t segments = 0;
    auto current = new_payload(context);
    std::uint64_t sum = 0;
    // Serializes the current payload and starts a new one with a zero sum.
    const auto finish_payload = [&] {
        batch.payloads.push_back(payload_text(current.to_json()));
        current = new_payload(context);
        sum = 0;
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto counts = count_new_whole(characters[i], state);
        sessions += counts.new_sessions;
        segments += counts.new_segments;
        // The size is the document's own text; the wrapper around it is not counted in sum.
        const std::uint64_t size = payload_text(documents[i]).size();
        // A new payload starts only when the current one holds a character and this document would
        // push the sum past the limit. With limit 100 and sizes 60, 60 and 150, this gives three
        // payloads, the last holding the oversized document alone.
        if (!current.characters.empty() && sum + size > context.payload_limit) finish_payload();
        current.characters.push_back(std::move(documents[i]));
        sum += size;
    }
    // With no characters no payload is made, but the counts below are still set with both keys.
    if (!current.characters.empty()) finish_payload();
    batch.counts = {{"path segment", segments}, {"session", sessions}};
    return batch;
}

}  // namespace brondal::sources::stats::reference
