#pragma once

// What the site already holds of each character's stats, and which sessions and segments are new.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "savedvars/value.hpp"
#include "sources/stats/stats_file.hpp"

namespace brondal::sources::stats {

struct CharacterSync {
    // The site holds every session starting at or before this, and every segment whose t1 is at or before
    // `lastSegmentEnd`.
    std::optional<std::int64_t> lastSessionStart;
    std::optional<std::int64_t> lastSegmentEnd;
    std::optional<std::string> lastSegmentId;
};

struct SyncState {
    std::map<std::string, CharacterSync, std::less<>> characters;

    // The character's entry, or null when the site doesn't know it.
    const CharacterSync* find(std::string_view guid) const;
};

// JSON null is an empty state; the error is the whole sentence for the user.
Expected<SyncState, std::string> read_stats_sync_state(const nlohmann::json& body);

struct NewCounts {
    std::uint64_t total_sessions = 0;
    std::uint64_t new_sessions = 0;
    std::uint64_t total_segments = 0;
    std::uint64_t new_segments = 0;
};

// The elements of the table under `key` in the order of its JSON form (an array, or an object's member
// values in key order); nothing for any other value.
std::vector<const savedvars::Value*> list_elements(const savedvars::Table& data, std::string_view key);

// The elements that the site doesn't hold: all of them without a threshold; otherwise every element but
// those whose `time_key` is an integer at or below the threshold.
std::vector<const savedvars::Value*> select_new(const savedvars::Table& data, std::string_view key,
                                                std::string_view time_key,
                                                std::optional<std::int64_t> threshold);

NewCounts count_new(const StatsCharacter& character, const SyncState& state);

}  // namespace brondal::sources::stats
