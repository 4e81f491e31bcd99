#include "sources/stats/stats_sync_state.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "common/strict_json.hpp"
#include "sources/sync_state.hpp"

namespace brondal::sources::stats {

namespace {

namespace sj = strict_json;

constexpr std::array<std::string_view, 3> CHARACTER_SYNC_FIELDS = {"lastSessionStart", "lastSegmentEnd",
                                                                   "lastSegmentId"};
constexpr sj::RecordForm CHARACTER_SYNC{"CharacterSync", CHARACTER_SYNC_FIELDS, 0};

Expected<CharacterSync, std::string> read_character_sync(const sj::Value& value) {
    const auto fields = TRY(sj::read_record(value, CHARACTER_SYNC));
    return CharacterSync{TRY(sj::read_optional_i64(fields[0])), TRY(sj::read_optional_i64(fields[1])),
                         TRY(sj::read_optional_string(fields[2]))};
}

bool is_old(const nlohmann::json& element, std::string_view time_key, std::int64_t threshold) {
    if (!element.is_object()) return false;
    const auto found = element.find(time_key);
    if (found == element.end()) return false;
    if (found->is_number_unsigned()) {
        const auto time = found->get<std::uint64_t>();
        return time <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
               static_cast<std::int64_t>(time) <= threshold;
    }
    return found->is_number_integer() && found->get<std::int64_t>() <= threshold;
}

bool is_new(const nlohmann::json& element, std::string_view time_key, std::optional<std::int64_t> threshold) {
    return !threshold || !is_old(element, time_key, *threshold);
}

std::uint64_t count_new_elements(const nlohmann::json& data, std::string_view key, std::string_view time_key,
                                 std::optional<std::int64_t> threshold) {
    const auto elements = list_elements(data, key);
    return static_cast<std::uint64_t>(
        std::count_if(elements.begin(), elements.end(),
                      [&](const auto* element) { return is_new(*element, time_key, threshold); }));
}

}  // namespace

const CharacterSync* SyncState::find(std::string_view guid) const {
    const auto found = characters.find(guid);
    return found == characters.end() ? nullptr : &found->second;
}

Expected<SyncState, std::string> read_stats_sync_state(const nlohmann::json& body) {
    using Characters = decltype(SyncState::characters);
    return SyncState{.characters =
                         TRY(read_sync_characters<Characters>(body, "sync state", read_character_sync))};
}

std::vector<const nlohmann::json*> list_elements(const nlohmann::json& data, std::string_view key) {
    std::vector<const nlohmann::json*> elements;
    if (!data.is_object()) return elements;
    const auto found = data.find(key);
    if (found == data.end() || !(found->is_array() || found->is_object())) return elements;
    for (const auto& element : *found)
        elements.push_back(&element);
    return elements;
}

std::vector<nlohmann::json> select_new(const nlohmann::json& data, std::string_view key,
                                       std::string_view time_key, std::optional<std::int64_t> threshold) {
    std::vector<nlohmann::json> selected;
    for (const auto* element : list_elements(data, key)) {
        if (is_new(*element, time_key, threshold)) selected.push_back(*element);
    }
    return selected;
}

NewCounts count_new(const StatsCharacter& character, const SyncState& state) {
    const auto* sync = state.find(character.guid);
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    return NewCounts{
        list_elements(character.data, "sessions").size(),
        count_new_elements(character.data, "sessions", "startTime", session_threshold),
        list_elements(character.data, "segments").size(),
        count_new_elements(character.data, "segments", "t1", segment_threshold),
    };
}

}  // namespace brondal::sources::stats
