/*
 * Reads the site's fishing sync state into a SyncMap, with one lastCatchID per character key. The
 * values are checked with strict_json, whose error descriptions the tests compare word for word.
 */
#include "sources/fishing/fishing_sync_state.hpp"

#include <array>
#include <string_view>

#include "common/strict_json.hpp"
#include "sources/sync_state.hpp"

namespace brondal::sources::fishing {

namespace {

constexpr std::array<std::string_view, 1> CHARACTER_SYNC_FIELDS{"lastCatchID"};
// One required field. Per the tests, unknown keys are ignored and a one-element array such as [7]
// is accepted in place of the object.
constexpr strict_json::RecordForm CHARACTER_SYNC{
    .name = "CharacterSync", .fields = CHARACTER_SYNC_FIELDS, .required = 1};

Expected<std::uint64_t, std::string> read_character_sync(const strict_json::Value& value) {
    const strict_json::Fields fields = TRY(strict_json::read_record(value, CHARACTER_SYNC));
    // Refuses null, negative, fractional and too-large values with their own descriptions.
    return strict_json::read_u64(*fields[0]);
}

}  // namespace

Expected<SyncState, std::string> read_fishing_sync_state(const nlohmann::json& body) {
    return SyncState{.characters =
                         TRY(read_sync_characters<SyncMap>(body, "sync state", read_character_sync))};
}

}  // namespace brondal::sources::fishing
