/*
 * Turns a parsed SavedVariables file into the fishing upload's root and per-character entries, and
 * works out which catch ids are new to the site. read_fishing_root runs first. It checks the
 * global table, then that schema is an integer, then that schema is at least FISHING_MIN_SCHEMA,
 * then the characters table, and returns the first failure as a FishingFileError.
 * read_fishing_entries then walks root.characters, and read_fishing_entry builds a
 * FishingCharacter with an empty catch vector, keeping the raw catch values for later.
 * new_catch_threshold combines the character's nextCatchID with the site's SyncMap entry to decide
 * which of those values count as new.
 */
#include "sources/fishing/fishing_file.hpp"

#include "sources/fishing/fishing_catches.hpp"
#include "sources/player_guid.hpp"

namespace brondal::sources::fishing {

namespace {

using savedvars::Key;
using savedvars::Table;
using savedvars::Value;

// Yields null both for an absent value and for a non-table one, so callers treat a missing field
// and a wrongly typed field alike.
const Table* table_of(const Value* value) {
    return value != nullptr && value->is_table() ? &value->as_table() : nullptr;
}

// An absent or non-table field becomes an empty map; the filtering of individual entries happens
// in table_to_count_map.
CountMap count_map_of(const Value* value) {
    const Table* table = table_of(value);
    return table ? table_to_count_map(*table) : CountMap{};
}

// A game table without an integer interface gives no version at all, even if version or build are
// present; the other three fields stay optional.
std::optional<GameVersion> read_game_version(const Table* game) {
    if (game == nullptr) return std::nullopt;
    auto interface = game->get_integer("interface");
    if (!interface) return std::nullopt;
    return GameVersion{.version = game->get_string("version"),
                       .build = game->get_string("build"),
                       .interface = *interface,
                       .project = game->get_integer("project")};
}

// A missing or non-integer total becomes 0, and a missing byLure becomes an empty map.
LuresApplied read_lures_applied(const Table* lures) {
    if (lures == nullptr) return {};
    return {.total = lures->get_integer("total").value_or(0), .byLure = count_map_of(lures->get("byLure"))};
}

}  // namespace

// Every Kind returns inside the switch; the trailing empty string is reached only for a value
// outside the enum.
std::string fishing_file_error_text(const FishingFileError& error) {
    switch (error.kind) {
        case FishingFileError::Kind::MissingTable:
            return "this file has no " + std::string(FISHING_TABLE) +
                   "; is it the Brondal Fishing SavedVariables file?";
        case FishingFileError::Kind::WrongField:
            return std::string(FISHING_TABLE) + "." + error.field + " is missing or the wrong type";
        case FishingFileError::Kind::OldSchema:
            return "this file uses data version " + std::to_string(error.version) +
                   "; log in to the game with the current Brondal Fishing addon once to update it";
    }
    return {};
}

Expected<FishingRoot, FishingFileError> read_fishing_root(const savedvars::SavedVariables& file) {
    // A missing global and a global that is not a table both report MissingTable.
    const Table* root = table_of(file.global(FISHING_TABLE));
    if (root == nullptr) return Unexpected(FishingFileError::missing_table());
    auto schema = root->get_integer("schema");
    if (!schema) return Unexpected(FishingFileError::wrong_field("schema"));
    // The schema is checked before characters is looked at, so a file with schema 4 and a broken
    // characters field reports the old schema.
    if (*schema < FISHING_MIN_SCHEMA) {
        return Unexpected(FishingFileError::old_schema(*schema));
    }
    const Table* characters = table_of(root->get("characters"));
    if (characters == nullptr) {
        return Unexpected(FishingFileError::wrong_field("characters"));
    }
    // addonVersion is optional; when it is absent or not a string it is stored as empty and later
    // serialized as null.
    return FishingRoot{.addon = {.schema = *schema, .version = root->get_string("addonVersion")},
                       .characters = characters};
}

// payloadVersion is fixed at 1, and characters is left empty for the caller to fill; the context's
// other members, such as excluded, are not used here.
FishingPayload fishing_payload(const FishingRoot& root, const UploadContext& context) {
    return FishingPayload{
        .payloadVersion = 1,
        .client = context.client,
        .addon = root.addon,
        .installID = context.installID,
        .gameFolder = context.gameFolder,
        .characters = {},
    };
}

std::vector<FishingEntry> read_fishing_entries(const Table& characters,
                                               const std::set<std::string>& excluded) {
    std::vector<FishingEntry> result;
    // Entries are kept in the order entries() yields them, which the tests show is file order.
    for (const auto& [key, value] : characters.entries()) {
        // Excluded keys are skipped before any parsing. Non-string keys cannot match the set and
        // are rejected by read_fishing_entry instead.
        if (key.is_string() && excluded.contains(std::string(key.as_string()))) continue;
        if (auto entry = read_fishing_entry(key, value)) result.push_back(std::move(*entry));
    }
    return result;
}

std::optional<FishingEntry> read_fishing_entry(const Key& key, const Value& value) {
    // The key must be a string that is_player_guid accepts and the value must be a table; anything
    // else drops the entry silently rather than failing the file.
    if (!key.is_string() || !is_player_guid(key.as_string()) || !value.is_table()) return std::nullopt;
    const Table& entry = value.as_table();
    auto name = entry.get_string("name");
    auto realm = entry.get_string("realm");
    // name and realm only need to be strings, so empty strings are accepted.
    if (!name || !realm) return std::nullopt;

    std::vector<const Value*> list = catch_list(table_of(entry.get("catches")));
    // A missing or non-integer nextCatchID falls back to the list length plus one; for example, a
    // list of three values, even one that is not a catch, gives 4.
    auto next_catch_id =
        entry.get_integer("nextCatchID").value_or(static_cast<std::int64_t>(list.size()) + 1);
    auto fullName = entry.get_string("fullName");
    // A fullName equal to name is dropped, so only a distinct full name is sent. The comparison is
    // case-sensitive, so "ana" is kept beside "Ana".
    if (fullName == name) fullName.reset();
    const Table* lures = table_of(entry.get("luresApplied"));
    FishingCharacter character{
        .guid = std::string(key.as_string()),
        .name = std::move(*name),
        .fullName = std::move(fullName),
        .game = read_game_version(table_of(entry.get("game"))),
        .realm = std::move(*realm),
        .region = entry.get_integer("region"),
        .casts = entry.get_integer("casts"),
        .castsSince = entry.get_integer("castsSince"),
        .nextCatchID = next_catch_id,
        .catches = {},
        .achievements = count_map_of(entry.get("achievements")),
        .gearCollected = count_map_of(entry.get("gearCollected")),
        .secrets = count_map_of(entry.get("secrets")),
        .quests = count_map_of(entry.get("quests")),
        .luresApplied = read_lures_applied(lures),
    };
    // The character's catches stay empty here; the raw values travel with it so that only the new
    // ones are read later.
    return FishingEntry{.character = std::move(character), .catches = std::move(list)};
}

std::int64_t new_catch_threshold(const FishingCharacter& character, const SyncMap& sync) {
    return catch_threshold(character.nextCatchID, last_catch_id(sync, character.guid));
}

// SyncMap's transparent comparator lets a string_view key be looked up without building a
// std::string.
std::optional<std::uint64_t> last_catch_id(const SyncMap& sync, std::string_view key) {
    auto found = sync.find(key);
    if (found == sync.end()) return std::nullopt;
    return found->second;
}

}  // namespace brondal::sources::fishing
