#pragma once

// The JSON data document of one guild character entry, built from the entry's Lua values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/value.hpp"

namespace brondal::sources::guild {

inline constexpr std::size_t MAX_RECIPE_NAME_CHARS = 128;
inline constexpr std::size_t MAX_CATEGORY_TEXT_BYTES = 81;
inline constexpr std::size_t MAX_CATEGORY_ENTRIES = 1000;

// The whole document; `updated` is the caller's update time, written unchanged.
nlohmann::json guild_character_data(const savedvars::Table& entry, std::int64_t updated);

nlohmann::json guild_character_to_json(const savedvars::Table& character);
nlohmann::json professions_to_json(const savedvars::Table* professions);
nlohmann::json recipes_to_json(const savedvars::Table* recipes);
nlohmann::json recipe_categories_to_json(const savedvars::Table& entry);
std::optional<std::string_view> valid_category_text(const savedvars::Value& value);
nlohmann::json guild_info_to_json(const savedvars::Table* guild);
std::vector<std::string> roster_hashes(const std::vector<const savedvars::Value*>& members);
std::string roster_member_hash(std::string_view member);

// The first `n` Unicode scalar values of `text`.
std::string truncate_chars(std::string_view text, std::size_t n);

}  // namespace brondal::sources::guild
