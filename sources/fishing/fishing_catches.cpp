#include "sources/fishing/fishing_catches.hpp"

#include <algorithm>

#include "sources/fishing/fishing_file.hpp"

namespace brondal::sources::fishing {

namespace {

std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<const savedvars::Value*> catch_list(const savedvars::Table* catches) {
    if (catches == nullptr) return {};
    if (auto sequence = catches->sequence()) return std::move(*sequence);
    return table_values(*catches);
}

std::int64_t catch_threshold(std::int64_t next_catch_id, std::optional<std::uint64_t> site_last_catch_id) {
    // Both sides as two's-complement 64-bit values, so extreme ids wrap instead of overflowing.
    auto site = static_cast<std::int64_t>(site_last_catch_id.value_or(0));
    auto last_in_file = static_cast<std::int64_t>(static_cast<std::uint64_t>(next_catch_id) - 1);
    return last_in_file < site ? 0 : site;
}

std::optional<Catch> read_catch(const savedvars::Value& value) {
    if (!value.is_table()) return std::nullopt;
    const savedvars::Table& fields = value.as_table();
    auto id = fields.get_integer("id");
    auto time = fields.get_integer("time");
    auto item_id = fields.get_integer("itemID");
    auto quantity = fields.get_integer("quantity");
    auto map_id = fields.get_integer("mapID");
    if (!id || !time || !item_id || !quantity || !map_id || *id <= 0) return std::nullopt;
    return Catch{
        .id = *id,
        .time = *time,
        .itemID = *item_id,
        .quantity = *quantity,
        .mapID = *map_id,
        .sourceID = fields.get_integer("sourceID"),
        .pool = non_empty(fields.get_string("pool")),
        .instanceID = fields.get_integer("instanceID"),
        .subzone = fields.get_string("subzone"),
        .x = fields.get_number("x"),
        .y = fields.get_number("y"),
        .zoneMapID = fields.get_integer("zoneMapID"),
        .zoneX = fields.get_number("zoneX"),
        .zoneY = fields.get_number("zoneY"),
        .facing = fields.get_number("facing"),
        .bobberX = fields.get_number("bobberX"),
        .bobberY = fields.get_number("bobberY"),
        .skill = fields.get_integer("skill"),
        .skillMod = fields.get_integer("skillMod"),
        .hour = fields.get_integer("hour"),
    };
}

std::vector<Catch> new_catches(const std::vector<const savedvars::Value*>& list, std::int64_t threshold) {
    std::vector<Catch> catches;
    for (const savedvars::Value* value : list) {
        if (auto item = read_catch(*value); item && item->id > threshold) catches.push_back(std::move(*item));
    }
    std::ranges::stable_sort(catches, {}, &Catch::id);
    return catches;
}

}  // namespace brondal::sources::fishing
