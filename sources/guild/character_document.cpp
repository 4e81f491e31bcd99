/*
 * Builds the character, professions and recipes parts of a guild character's JSON document from
 * its Lua tables. guild_character_data joins them with the guild and category parts. Each part
 * copies only keys of the expected kind and silently drops the rest, so a malformed entry still
 * yields a document. Recipe names are cut to a number of Unicode scalar values.
 */
#include <array>

#include "sources/guild/guild_document.hpp"
#include "sources/guild/lua_values.hpp"

namespace brondal::sources::guild {

namespace {

using savedvars::Table;
using savedvars::Value;

// Only these keys are copied, as text. A key of the wrong kind, such as fullName = 7, is dropped.
constexpr std::array<std::string_view, 10> CHARACTER_TEXT_KEYS{
    "class", "faction", "firstName", "fullName", "game", "guid", "race", "realm", "region", "surname"};
// get_integer also takes whole floats, so level 70.0 is written as 70, while updated 1.5 is
// dropped.
constexpr std::array<std::string_view, 3> CHARACTER_INTEGER_KEYS{"level", "projectId", "updated"};

// A non-text name still keeps its recipe id and is written as an empty string.
std::string profession_recipe_name(const Value& value) {
    return value.is_string() ? truncate_chars(value.as_string(), MAX_RECIPE_NAME_CHARS) : std::string();
}

}  // namespace

// A byte whose top two bits are not 10 starts a new scalar value. Once n values have started, the
// next start byte is the cut point. For "h\xC3\xA9llo" with n = 2, the h and C3 bytes start values
// 1 and 2, A9 is skipped as a continuation byte, and the l at index 3 cuts the text to its first 3
// bytes. With n = 0 the first byte cuts, giving an empty string.
std::string truncate_chars(std::string_view text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a continuation byte starts a scalar value.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) return std::string(text.substr(0, i));
            ++count;
        }
    }
    // The text had at most n values and is returned whole.
    return std::string(text);
}

nlohmann::json guild_character_to_json(const Table& character) {
    auto result = nlohmann::json::object();
    for (std::string_view key : CHARACTER_TEXT_KEYS) {
        if (auto text = character.get_string(key)) result[std::string(key)] = std::move(*text);
    }
    for (std::string_view key : CHARACTER_INTEGER_KEYS) {
        if (auto number = character.get_integer(key)) result[std::string(key)] = *number;
    }
    // A season arrives as an integer or a text; a float is the addon's mistake and is left out.
    if (const Value* season = character.get("season")) {
        if (season->is_integer()) {
            result["season"] = season->as_integer();
        } else if (season->is_string()) {
            result["season"] = std::string(season->as_string());
        }
    }
    return result;
}

nlohmann::json professions_to_json(const Table* professions) {
    auto result = nlohmann::json::object();
    if (professions == nullptr) return result;
    for (const auto& [key, value] : professions->entries()) {
        // Ids 0, negative ids and text keys are skipped, as is any profession that is not a table.
        if (!is_positive_integer_key(key) || !value.is_table()) continue;
        const Table& profession = value.as_table();
        auto rank = profession.get_integer("rank");
        auto max = profession.get_integer("max");
        // A missing or fractional rank or max drops the profession. The id is written as decimal
        // text, so in the dumped JSON "10" sorts before "9".
        if (rank && max) result[std::to_string(key.as_integer())] = {{"max", *max}, {"rank", *rank}};
    }
    return result;
}

nlohmann::json recipes_to_json(const Table* recipes) {
    auto result = nlohmann::json::object();
    if (recipes == nullptr) return result;
    for (const auto& [profession_id, profession] : recipes->entries()) {
        if (!is_positive_integer_key(profession_id) || !profession.is_table()) continue;
        auto names = nlohmann::json::object();
        for (const auto& [recipe_id, name] : profession.as_table().entries()) {
            if (is_positive_integer_key(recipe_id)) {
                names[std::to_string(recipe_id.as_integer())] = profession_recipe_name(name);
            }
        }
        // A profession left with no positive recipe ids, such as an empty table, gets no key at
        // all.
        if (!names.empty()) result[std::to_string(profession_id.as_integer())] = std::move(names);
    }
    return result;
}

nlohmann::json guild_character_data(const Table& entry, std::int64_t updated) {
    auto document = nlohmann::json::object();
    // A missing or non-table character gives an empty object, so the key is always present.
    const Table* character = table_of(entry.get("character"));
    document["character"] = character ? guild_character_to_json(*character) : nlohmann::json::object();
    document["guild"] = guild_info_to_json(table_of(entry.get("guild")));
    document["professions"] = professions_to_json(table_of(entry.get("professions")));
    document["recipes"] = recipes_to_json(table_of(entry.get("recipes")));
    document["updated"] = updated;
    auto categories = recipe_categories_to_json(entry);
    // Added only when some category survives the checks, so documents without categories have no
    // such key.
    if (!categories.empty()) document["categories"] = std::move(categories);
    return document;
}

}  // namespace brondal::sources::guild
