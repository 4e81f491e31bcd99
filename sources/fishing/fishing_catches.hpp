#pragma once

// The catches of one fishing character and which of them the site does not hold yet.

#include <cstdint>
#include <optional>
#include <vector>

#include "savedvars/value.hpp"
#include "sources/fishing/fishing_records.hpp"

namespace brondal::sources::fishing {

// The entry's `catches`: its 1..n sequence, or else every value in entry order; empty without a table.
std::vector<const savedvars::Value*> catch_list(const savedvars::Table* catches);

// Catches above the returned id are new. A file whose last id lies below the site's has restarted its ids,
// so then everything is new.
std::int64_t catch_threshold(std::int64_t next_catch_id, std::optional<std::uint64_t> site_last_catch_id);

// The id of a valid catch: a table with integer id, time, itemID, quantity and mapID, and an id above 0.
std::optional<std::int64_t> valid_catch_id(const savedvars::Value& value);
std::optional<Catch> read_catch(const savedvars::Value& value);

// The valid catches with an id above `threshold`, by ascending id (equal ids keep their list order).
std::vector<const savedvars::Value*> new_catch_values(const std::vector<const savedvars::Value*>& list,
                                                      std::int64_t threshold);

struct CatchCounts {
    std::uint64_t valid = 0;
    std::uint64_t new_count = 0;  // of them, those with an id above the threshold
};
CatchCounts count_catches(const std::vector<const savedvars::Value*>& list, std::int64_t threshold);

}  // namespace brondal::sources::fishing
