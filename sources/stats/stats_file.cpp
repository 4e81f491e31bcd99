/*
 * Reads one character's record out of a parsed SavedVariables file and turns each way of failing
 * into a message for the user. `read_stats_file` checks in a fixed order and returns the first
 * failure: the global table, its integer schema, the character table, then guid, name, realm and
 * game. The result points into the file's table, so the file must outlive it.
 * `stats_file_error_text` builds the message for each error kind.
 */
#include "sources/stats/stats_file.hpp"

#include "sources/player_guid.hpp"

namespace brondal::sources::stats {

namespace {

// A WrongField error carries no version, only the dotted path of the field.
Unexpected<StatsFileError> wrong_field(std::string field) {
    return Unexpected(StatsFileError{StatsFileError::Kind::WrongField, 0, std::move(field)});
}

}  // namespace

Expected<StatsCharacter, StatsFileError> read_stats_file(const savedvars::SavedVariables& file) {
    const auto* global = file.global(STATS_TABLE);
    if (global == nullptr || !global->is_table()) {
        return Unexpected(StatsFileError{StatsFileError::Kind::MissingTable, 0, {}});
    }
    const auto& table = global->as_table();

    const auto schema = table.get_integer("schema");
    if (!schema) return wrong_field("schema");
    // The schema is checked before the character, so a file from another version reports its
    // version rather than a missing field.
    if (*schema != STATS_SCHEMA)
        return Unexpected(StatsFileError{StatsFileError::Kind::DataVersion, *schema, {}});

    const auto* character_value = table.get("character");
    if (character_value == nullptr || !character_value->is_table()) return wrong_field("character");
    const auto& character = character_value->as_table();

    auto guid = character.get_string("guid");
    // The guid must be a string and pass `is_player_guid`; either failure reports the same field.
    if (!guid || !is_player_guid(*guid)) return wrong_field("character.guid");
    auto name = character.get_string("fullName");
    // Only a missing or non-string fullName falls back, so an empty fullName is kept. When both
    // are unusable the error names firstName.
    if (!name) name = character.get_string("firstName");
    if (!name) return wrong_field("character.firstName");
    auto realm = character.get_string("realm");
    if (!realm) return wrong_field("character.realm");
    auto game = character.get_string("game");
    if (!game) return wrong_field("character.game");

    return StatsCharacter{std::move(*guid), std::move(*name), std::move(*realm), std::move(*game), &table};
}

std::string stats_file_error_text(const StatsFileError& error) {
    const std::string table(STATS_TABLE);
    switch (error.kind) {
        case StatsFileError::Kind::MissingTable:
            return "this file has no " + table + "; is it a character's Brondal Stats SavedVariables file?";
        case StatsFileError::Kind::DataVersion:
            // A version above STATS_SCHEMA asks for a newer uploader; any lower one, zero and
            // negatives included, asks the player to refresh the file in the game.
            if (error.version > STATS_SCHEMA) {
                return "this file uses data version " + std::to_string(error.version) +
                       ", which is newer than this uploader; update the uploader";
            }
            return "this file uses data version " + std::to_string(error.version) +
                   "; log in to the game with the current Brondal Stats addon once to update it";
        case StatsFileError::Kind::WrongField:
            return table + "." + error.field + " is missing or the wrong type";
    }
    // Reached only for a kind value outside the enum.
    return {};
}

}  // namespace brondal::sources::stats
