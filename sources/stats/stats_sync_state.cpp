/*
 * Reads the site's sync state into per-guid thresholds and decides which elements of a character's
 * sessions and segments lists the site doesn't hold yet. list_elements gives a list's elements in
 * the order of its JSON form; select_new and count_new keep those that aren't at or below the
 * threshold, which is compared with startTime for sessions and with t1 for segments.
 */
#include "sources/stats/stats_sync_state.hpp"

#include <algorithm>
#include <array>

#include "common/strict_json.hpp"
#include "sources/sync_state.hpp"
#include "sources/value_text.hpp"

namespace brondal::sources::stats {

namespace {

namespace sj = strict_json;

// The field order matters: the array form of a character's entry is read by position, so [1] sets
// only lastSessionStart.
constexpr std::array<std::string_view, 3> CHARACTER_SYNC_FIELDS = {"lastSessionStart", "lastSegmentEnd",
                                                                   "lastSegmentId"};
constexpr sj::RecordForm CHARACTER_SYNC{"CharacterSync", CHARACTER_SYNC_FIELDS, 0};

// Fields that are missing or null read as nullopt; the tests show that extra members of the object
// form are ignored and that an array of four is refused.
Expected<CharacterSync, std::string> read_character_sync(const sj::Value& value) {
    const auto fields = TRY(sj::read_record(value, CHARACTER_SYNC));
    return CharacterSync{TRY(sj::read_optional_i64(fields[0])), TRY(sj::read_optional_i64(fields[1])),
                         TRY(sj::read_optional_string(fields[2]))};
}

// Only a table whose time_key holds an integer at or below the threshold is old; other values, a
// missing key, a float such as 100.0 and a string such as "50" all stay new.
bool is_old(const savedvars::Value& element, std::string_view time_key, std::int64_t threshold) {
    if (!element.is_table()) return false;
    const savedvars::Value* time = element.as_table().get(time_key);
    return time != nullptr && time->is_integer() && time->as_integer() <= threshold;
}

bool is_new(const savedvars::Value& element, std::string_view time_key,
            std::optional<std::int64_t> threshold) {
    // Without a threshold, because the site has no entry or a null field, every element is new.
    return !threshold || !is_old(element, time_key, *threshold);
}

std::uint64_t count_new_elements(const savedvars::Table& data, std::string_view key,
                                 std::string_view time_key, std::optional<std::int64_t> threshold) {
    // Counting walks the same list_elements result as the totals, so the new count never exceeds
    // the total.
    const auto elements = list_elements(data, key);
    return static_cast<std::uint64_t>(
        std::count_if(elements.begin(), elements.end(),
                      [&](const auto* element) { return is_new(*element, time_key, threshold); }));
}

}  // namespace

const CharacterSync* SyncState::find(std::string_view guid) const {
    const auto found = characters.find(guid);
    // The map's transparent comparator lets a string_view guid be looked up without building a
    // string.
    return found == characters.end() ? nullptr : &found->second;
}

Expected<SyncState, std::string> read_stats_sync_state(const nlohmann::json& body) {
    using Characters = decltype(SyncState::characters);
    // The shared reader handles the object and array forms and wraps every failure in the user's
    // sentence; read_character_sync reads each entry.
    return SyncState{.characters =
                         TRY(read_sync_characters<Characters>(body, "sync state", read_character_sync))};
}

std::vector<const savedvars::Value*> list_elements(const savedvars::Table& data, std::string_view key) {
    std::vector<const savedvars::Value*> elements;
    const savedvars::Value* list = data.get(key);
    // A missing key or a non-table value gives an empty list rather than an error.
    if (list == nullptr || !list->is_table()) return elements;
    const savedvars::Table& table = list->as_table();
    // The array form is read by index from 1 up to the size; otherwise the member positions give
    // object values in key order, where "10" comes before "2".
    if (is_json_array(table)) {
        elements.reserve(table.size());
        for (std::size_t i = 1; i <= table.size(); ++i)
            elements.push_back(table.get_index(static_cast<std::int64_t>(i)));
        return elements;
    }
    const auto positions = json_member_positions(table);
    elements.reserve(positions.size());
    for (const std::uint32_t position : positions)
        elements.push_back(&table.entry(position).value);
    return elements;
}

std::vector<const savedvars::Value*> select_new(const savedvars::Table& data, std::string_view key,
                                                std::string_view time_key,
                                                std::optional<std::int64_t> threshold) {
    auto elements = list_elements(data, key);
    std::erase_if(elements,
                  [&](const savedvars::Value* element) { return !is_new(*element, time_key, threshold); });
    return elements;
}

NewCounts count_new(const StatsCharacter& character, const SyncState& state) {
    // A guid the site doesn't know gives both thresholds as nullopt, so everything counts as new.
    const auto* sync = state.find(character.guid);
    const auto session_threshold = sync != nullptr ? sync->lastSessionStart : std::nullopt;
    const auto segment_threshold = sync != nullptr ? sync->lastSegmentEnd : std::nullopt;
    // The character's table pointer must be set; it is dereferenced without a check.
    const savedvars::Table& data = *character.table;
    return NewCounts{
        list_elements(data, "sessions").size(),
        count_new_elements(data, "sessions", "startTime", session_threshold),
        list_elements(data, "segments").size(),
        count_new_elements(data, "segments", "t1", segment_threshold),
    };
}

}  // namespace brondal::sources::stats
