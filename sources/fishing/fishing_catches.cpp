/*
 * Reads fishing catch records out of a parsed SavedVariables table and decides which ones are new.
 * A catch is valid only when its five required integer fields are present and its id is positive,
 * and read_catch then adds the optional fields. catch_threshold sets the id above which a catch
 * counts as new. new_catch_values and count_catches both apply that same test to the list that
 * catch_list returns.
 */
#include "sources/fishing/fishing_catches.hpp"

#include <algorithm>

#include "sources/fishing/fishing_file.hpp"

namespace brondal::sources::fishing {

namespace {

// An empty text counts as absent. Only pool goes through this, so an empty subzone stays empty.
std::optional<std::string> non_empty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::optional<Catch> required_catch_fields(const savedvars::Value& value) {
    if (!value.is_table()) return std::nullopt;
    const savedvars::Table& fields = value.as_table();
    auto id = fields.get_integer("id");
    auto time = fields.get_integer("time");
    auto item_id = fields.get_integer("itemID");
    auto quantity = fields.get_integer("quantity");
    auto map_id = fields.get_integer("mapID");
    if (!id || !time || !item_id || !quantity || !map_id || *id <= 0) return std::nullopt;
    Catch item;
    item.id = *id;
    item.time = *time;
    item.itemID = *item_id;
    item.quantity = *quantity;
    item.mapID = *map_id;
    return item;
}

}  // namespace

std::vector<const savedvars::Value*> catch_list(const savedvars::Table* catches) {
    if (catches == nullptr) return {};
    // Keys 1..n give the list in key order, and any other table falls back to table_values.
    if (auto sequence = catches->sequence()) return std::move(*sequence);
    return table_values(*catches);
}

// E.g. next id 101 means the file ends at 100. A site at 80 gives threshold 80, but a site at 150,
// ahead of the file, gives 0, so every catch counts as new.
std::int64_t catch_threshold(std::int64_t next_catch_id, std::optional<std::uint64_t> site_last_catch_id) {
    // Both sides as two's-complement 64-bit values, so extreme ids wrap instead of overflowing.
    auto site = static_cast<std::int64_t>(site_last_catch_id.value_or(0));
    auto last_in_file = static_cast<std::int64_t>(static_cast<std::uint64_t>(next_catch_id) - 1);
    return last_in_file < site ? 0 : site;
}

std::optional<std::int64_t> valid_catch_id(const savedvars::Value& value) {
    if (auto item = required_catch_fields(value)) return item->id;
    return std::nullopt;
}

std::optional<Catch> read_catch(const savedvars::Value& value) {
    std::optional<Catch> item = required_catch_fields(value);
    if (!item) return std::nullopt;
    // The required fields already proved that value is a table.
    const savedvars::Table& fields = value.as_table();
    item->sourceID = fields.get_integer("sourceID");
    item->pool = non_empty(fields.get_string("pool"));
    item->instanceID = fields.get_integer("instanceID");
    item->subzone = fields.get_string("subzone");
    item->x = fields.get_number("x");
    item->y = fields.get_number("y");
    item->zoneMapID = fields.get_integer("zoneMapID");
    item->zoneX = fields.get_number("zoneX");
    item->zoneY = fields.get_number("zoneY");
    item->facing = fields.get_number("facing");
    item->bobberX = fields.get_number("bobberX");
    item->bobberY = fields.get_number("bobberY");
    item->skill = fields.get_integer("skill");
    item->skillMod = fields.get_integer("skillMod");
    item->hour = fields.get_integer("hour");
    return item;
}

std::vector<const savedvars::Value*> new_catch_values(const std::vector<const savedvars::Value*>& list,
                                                      std::int64_t threshold) {
    // Only each catch's id and value are kept, so that the caller reads out one catch at a time.
    struct Found {
        std::int64_t id;
        const savedvars::Value* value;
    };
    std::vector<Found> found;
    for (const savedvars::Value* value : list) {
        if (auto id = valid_catch_id(*value); id && *id > threshold) found.push_back({*id, value});
    }
    // The sort is stable, so catches with equal ids keep their list order.
    std::ranges::stable_sort(found, {}, &Found::id);
    std::vector<const savedvars::Value*> values;
    values.reserve(found.size());
    for (const Found& item : found)
        values.push_back(item.value);
    return values;
}

CatchCounts count_catches(const std::vector<const savedvars::Value*>& list, std::int64_t threshold) {
    CatchCounts counts;
    for (const savedvars::Value* value : list) {
        if (auto id = valid_catch_id(*value)) {
            ++counts.valid;
            // This is the same test as new_catch_values applies, so new_count matches the length
            // of its result.
            if (*id > threshold) ++counts.new_count;
        }
    }
    return counts;
}

}  // namespace brondal::sources::fishing
