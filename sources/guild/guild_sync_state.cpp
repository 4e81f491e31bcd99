/*
 * Turns the site's guild sync state body into a map from character GUID to an optional update
 * time. read_sync_characters walks the body and calls read_character_sync on each character's
 * record.
 */
#include "sources/guild/guild_sync_state.hpp"

#include <array>
#include <string_view>

#include "common/strict_json.hpp"
#include "sources/sync_state.hpp"

namespace brondal::sources::guild {

namespace {

constexpr std::array<std::string_view, 1> CHARACTER_SYNC_FIELDS{"updated"};
// With required at 0, a character given as {} or [] still reads, with no update time.
constexpr strict_json::RecordForm CHARACTER_SYNC{
    .name = "CharacterSync", .fields = CHARACTER_SYNC_FIELDS, .required = 0};

Expected<CharacterSync, std::string> read_character_sync(const strict_json::Value& value) {
    const strict_json::Fields fields = TRY(strict_json::read_record(value, CHARACTER_SYNC));
    return CharacterSync{.updated = TRY(strict_json::read_optional_i64(fields[0]))};
}

}  // namespace

Expected<SyncState, std::string> read_guild_sync_state(const nlohmann::json& body) {
    using Characters = decltype(SyncState::characters);
    return SyncState{
        .characters = TRY(read_sync_characters<Characters>(body, "guild sync state", read_character_sync))};
}

}  // namespace brondal::sources::guild
