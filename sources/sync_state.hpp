#pragma once

// The site's sync state of a source: {"characters": {key: that character's record}}.

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/strict_json.hpp"

namespace brondal::sources {

inline constexpr std::array<std::string_view, 1> SYNC_STATE_FIELDS{"characters"};
inline constexpr strict_json::RecordForm SYNC_STATE_FORM{
    .name = "SyncState", .fields = SYNC_STATE_FIELDS, .required = 1};

namespace detail {

template <class Map, class ReadCharacter>
Expected<Map, std::string> read_sync_characters(const nlohmann::json& body, ReadCharacter& read_character) {
    Map characters;
    if (body.is_null()) return characters;
    const strict_json::Value value = TRY(strict_json::Value::from_json(body));
    for (const strict_json::Member& member : *TRY(strict_json::read_map_field(value, SYNC_STATE_FORM)))
        characters.insert_or_assign(member.key, TRY(read_character(member.value)));
    return characters;
}

}  // namespace detail

// JSON null is an empty map; a body that does not fit gives the user's sentence, which names the state as
// `state_name` ("sync state", "guild sync state").
template <class Map, class ReadCharacter>
Expected<Map, std::string> read_sync_characters(const nlohmann::json& body, std::string_view state_name,
                                                ReadCharacter read_character) {
    auto characters = detail::read_sync_characters<Map>(body, read_character);
    if (!characters) {
        return Unexpected("The site's " + std::string(state_name) + " couldn't be read (" +
                          characters.error() + "). Update the uploader.");
    }
    return characters;
}

}  // namespace brondal::sources
