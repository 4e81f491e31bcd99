/*
 * Builds, per profession id, the recipe ids that carry each category text and the order those
 * categories are listed in. A profession counts only when it has a table in both categories and
 * recipes. category_entries keeps valid texts of recipes found in the recipes table.
 * category_order puts the wanted texts first and the rest after.
 */
#include <set>

#include "sources/guild/guild_document.hpp"
#include "sources/guild/lua_values.hpp"

namespace brondal::sources::guild {

namespace {

using savedvars::Table;
using savedvars::Value;

// C0 controls, DEL, C1 controls and '|' (the game's escape character).
bool has_forbidden_char(std::string_view text) {
    // A C1 control is caught through its two-byte UTF-8 form; for example, U+0085 arrives as C2
    // 85.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || byte == '|') return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F; C2 is only ever a lead byte.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// texts holds views into the savedvars strings, so it must not outlive the table it was read from.
// Being a set, it also sorts the texts that are listed after the wanted ones.
struct CategoryMap {
    nlohmann::json recipes = nlohmann::json::object();
    std::set<std::string_view> texts;
};

CategoryMap category_entries(const Table& categories, const Table& recipes) {
    CategoryMap map;
    // The cap counts kept entries, not visited ones. Entries skipped for a bad key, an unknown
    // recipe or an invalid text do not use it up.
    std::size_t kept = 0;
    for (const auto& [recipe_id, value] : categories.entries()) {
        if (kept == MAX_CATEGORY_ENTRIES) break;
        if (!is_positive_integer_key(recipe_id) || recipes.get_index(recipe_id.as_integer()) == nullptr)
            continue;
        auto text = valid_category_text(value);
        if (!text) continue;
        map.recipes[std::to_string(recipe_id.as_integer())] = std::string(*text);
        map.texts.insert(*text);
        ++kept;
    }
    return map;
}

nlohmann::json category_order(const Value* wanted_order, const std::set<std::string_view>& texts) {
    auto order = nlohmann::json::array();
    std::set<std::string_view> listed;
    const Table* wanted = table_of(wanted_order);
    // With no table, or when sequence() gives nothing, the order is every text in set order.
    if (auto sequence = wanted ? wanted->sequence() : std::nullopt) {
        for (const Value* value : *sequence) {
            if (!value->is_string()) continue;
            std::string_view text = value->as_string();
            // A wanted text is listed only if a kept recipe uses it, and only once. For example,
            // wanted {"B", "A", "B", "Z"} with texts {A, B, C} gives B, A, then C from the loop
            // below.
            if (texts.contains(text) && listed.insert(text).second) order.push_back(std::string(text));
        }
    }
    for (std::string_view text : texts) {
        if (!listed.contains(text)) order.push_back(std::string(text));
    }
    return order;
}

}  // namespace

std::optional<std::string_view> valid_category_text(const Value& value) {
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.as_string();
    if (text.empty() || text.size() > MAX_CATEGORY_TEXT_BYTES || has_forbidden_char(text))
        return std::nullopt;
    // One optional '>' separates a parent category from its child; both sides must be there.
    auto separator = text.find('>');
    if (separator == std::string_view::npos) return text;
    // For example, "Cloth>Robes" is kept, while ">Robes", "Cloth>" and "A>B>C" are refused.
    if (separator == 0 || separator + 1 == text.size()) return std::nullopt;
    if (text.find('>', separator + 1) != std::string_view::npos) return std::nullopt;
    return text;
}

nlohmann::json recipe_categories_to_json(const Table& entry) {
    auto result = nlohmann::json::object();
    const Table* categories = table_of(entry.get("categories"));
    const Table* recipes = table_of(entry.get("recipes"));
    if (categories == nullptr || recipes == nullptr) return result;
    const Table* orders = table_of(entry.get("categoryOrder"));
    for (const auto& [profession_id, profession_categories] : categories->entries()) {
        if (!is_positive_integer_key(profession_id) || !profession_categories.is_table()) continue;
        std::int64_t id = profession_id.as_integer();
        const Table* profession_recipes = table_of(recipes->get_index(id));
        if (profession_recipes == nullptr) continue;
        CategoryMap map = category_entries(profession_categories.as_table(), *profession_recipes);
        // A profession with no kept category gets no member, so the result can be an empty object.
        if (map.texts.empty()) continue;
        auto order = category_order(orders ? orders->get_index(id) : nullptr, map.texts);
        result[std::to_string(id)] = {{"order", std::move(order)}, {"recipes", std::move(map.recipes)}};
    }
    return result;
}

}  // namespace brondal::sources::guild
