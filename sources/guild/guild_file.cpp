/*
 * Turns the account's parsed guild SavedVariables into a list of characters. read_guild_file
 * checks the root table and its schema, then passes each entry of the characters table to
 * read_guild_character, which either returns a GuildCharacter or drops the entry. The result is
 * sorted by GUID. Each GuildCharacter keeps a pointer to its entry inside the parsed file, so the
 * file must outlive the list whenever a document is later built from that pointer.
 */
#include "sources/guild/guild_file.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "sources/guild/guild_document.hpp"
#include "sources/guild/lua_values.hpp"
#include "sources/player_guid.hpp"

namespace brondal::sources::guild {

namespace {

using savedvars::Key;
using savedvars::Table;
using savedvars::Value;

// True only when every key is present and holds a string; an empty key list passes.
bool all_texts(const Table& table, std::span<const std::string_view> keys) {
    return std::ranges::all_of(keys, [&](std::string_view key) {
        const Value* value = table.get(key);
        return value != nullptr && value->is_string();
    });
}

constexpr std::array<std::string_view, 4> IDENTITY_KEYS{"firstName", "realm", "game", "guid"};
constexpr std::array<std::string_view, 3> PROFILE_KEYS{"class", "race", "faction"};

std::optional<GuildCharacter> read_guild_character(const Key& key, const Value& value,
                                                   GuildDocuments documents) {
    if (key.kind() != Key::Kind::String || !value.is_table()) return std::nullopt;
    const Table& entry = value.as_table();
    const Table* character = table_of(entry.get("character"));
    // The identity check must come first. It guarantees that guid, realm, game and firstName exist
    // as strings, so the unchecked dereferences below cannot meet a null or non-string value.
    if (character == nullptr || !all_texts(*character, IDENTITY_KEYS)) return std::nullopt;
    std::string_view guid = key.as_string();
    // The stored guid must repeat the table key exactly and have the player GUID shape; otherwise
    // the entry is dropped.
    if (character->get("guid")->as_string() != guid || !is_player_guid(guid)) return std::nullopt;
    if (!all_texts(*character, PROFILE_KEYS)) return std::nullopt;

    // A missing or non-integer time counts as 0, so a negative time alone also yields 0: updated =
    // -5 gives max(-5, 0) = 0, while updated = 100 and guildUpdated = 200 give 200.
    std::int64_t updated =
        std::max(entry.get_integer("updated").value_or(0), entry.get_integer("guildUpdated").value_or(0));
    const Value* full_name = character->get("fullName");
    // A string fullName wins even when it is empty; otherwise firstName is used, which the
    // identity check already proved is a string.
    const Value* name =
        full_name != nullptr && full_name->is_string() ? full_name : character->get("firstName");
    return GuildCharacter{
        .guid = std::string(guid),
        .name = std::string(name->as_string()),
        .realm = std::string(character->get("realm")->as_string()),
        .game = std::string(character->get("game")->as_string()),
        .data = documents == GuildDocuments::Built ? guild_character_data(entry, updated) : nlohmann::json(),
        .updated = updated,
        .entry = &entry,
    };
}

}  // namespace

Expected<std::vector<GuildCharacter>, std::string> read_guild_file(const savedvars::SavedVariables& file,
                                                                   GuildDocuments documents) {
    const Table* root = table_of(file.global(GUILD_TABLE));
    if (root == nullptr) {
        return Unexpected("this file has no " + std::string(GUILD_TABLE) +
                          "; is it the account's Brondal Guild SavedVariables file?");
    }
    auto schema = root->get_integer("schema");
    if (!schema) return Unexpected(std::string(GUILD_TABLE) + ".schema is missing");
    if (*schema > GUILD_SCHEMA) {
        return Unexpected("this file uses data version " + std::to_string(*schema) +
                          ", which is newer than this uploader; update the uploader");
    }
    if (*schema < GUILD_SCHEMA) {
        return Unexpected("this file uses data version " + std::to_string(*schema) +
                          "; log in to the game with the current Brondal Guild addon once to update it");
    }

    std::vector<GuildCharacter> characters;
    const Table* entries = table_of(root->get("characters"));
    // A missing or non-table characters field is not an error; the file simply has no characters.
    if (entries == nullptr) return characters;
    for (const auto& [key, value] : entries->entries()) {
        if (auto character = read_guild_character(key, value, documents))
            characters.push_back(std::move(*character));
    }
    // Plain std::string ordering compares bytes, so Player-1-0A sorts before Player-1-0a and
    // Player-11-0A before Player-2-0A.
    std::ranges::sort(characters, {}, &GuildCharacter::guid);
    return characters;
}

}  // namespace brondal::sources::guild
