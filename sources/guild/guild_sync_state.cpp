#include "sources/guild/guild_sync_state.hpp"

#include <array>
#include <string_view>

#include "common/strict_json.hpp"

namespace brondal::sources::guild {

namespace {

constexpr std::array<std::string_view, 1> SYNC_STATE_FIELDS{"characters"};
constexpr strict_json::RecordForm SYNC_STATE{.name = "SyncState", .fields = SYNC_STATE_FIELDS, .required = 1};
constexpr std::array<std::string_view, 1> CHARACTER_SYNC_FIELDS{"updated"};
constexpr strict_json::RecordForm CHARACTER_SYNC{
    .name = "CharacterSync", .fields = CHARACTER_SYNC_FIELDS, .required = 0};

Expected<SyncState, std::string> read_state(const nlohmann::json& json) {
    const strict_json::Value body = TRY(strict_json::Value::from_json(json));
    SyncState state;
    for (const strict_json::Member& member : *TRY(strict_json::read_map_field(body, SYNC_STATE))) {
        const strict_json::Fields sync_fields = TRY(strict_json::read_record(member.value, CHARACTER_SYNC));
        state.characters[member.key] = {.updated = TRY(strict_json::read_optional_i64(sync_fields[0]))};
    }
    return state;
}

}  // namespace

Expected<SyncState, std::string> read_guild_sync_state(const nlohmann::json& body) {
    if (body.is_null()) return SyncState{};
    auto state = read_state(body);
    if (!state) {
        return Unexpected("The site's guild sync state couldn't be read (" + state.error() +
                          "). Update the uploader.");
    }
    return state;
}

}  // namespace brondal::sources::guild
