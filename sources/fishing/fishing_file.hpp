#pragma once

// Reading one parsed Brondal_Fishing.lua into the payload of the catches that the site does not hold yet.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "savedvars/value.hpp"
#include "sources/fishing/fishing_records.hpp"
#include "sources/records.hpp"

namespace brondal::sources::fishing {

inline constexpr std::int64_t FISHING_MIN_SCHEMA = 5;
inline constexpr std::string_view FISHING_TABLE = "BrondalFishingDB";

// Character key -> the highest catch id that the site holds.
using SyncMap = std::map<std::string, std::uint64_t, std::less<>>;

struct FishingFileError {
    enum class Kind { MissingTable, WrongField, OldSchema };
    Kind kind = Kind::MissingTable;
    std::string field;         // WrongField: "schema" or "characters"
    std::int64_t version = 0;  // OldSchema: the version read

    static FishingFileError missing_table() { return {}; }
    static FishingFileError wrong_field(std::string name) { return {Kind::WrongField, std::move(name), 0}; }
    static FishingFileError old_schema(std::int64_t read) { return {Kind::OldSchema, {}, read}; }
};

std::string fishing_file_error_text(const FishingFileError& error);

// What every payload of a file shares, and the file's character table.
struct FishingRoot {
    AddonInfo addon;
    const savedvars::Table* characters = nullptr;
};

// A character entry that reads, with its catches not read yet: `character.catches` stays empty and
// `catches` lists the entry's catch values.
struct FishingEntry {
    FishingCharacter character;
    std::vector<const savedvars::Value*> catches;
};

Expected<FishingRoot, FishingFileError> read_fishing_root(const savedvars::SavedVariables& file);
// The payload without characters. Of the context only `client`, `installID` and `gameFolder` are read.
FishingPayload fishing_payload(const FishingRoot& root, const UploadContext& context);
std::vector<FishingEntry> read_fishing_entries(const savedvars::Table& characters,
                                               const std::set<std::string>& excluded);
std::optional<FishingEntry> read_fishing_entry(const savedvars::Key& key, const savedvars::Value& value);
// Catches of the character above the returned id are new to the site.
std::int64_t new_catch_threshold(const FishingCharacter& character, const SyncMap& sync);

std::vector<const savedvars::Value*> table_values(const savedvars::Table& table);
std::vector<std::pair<std::string, std::int64_t>> table_to_integer_pairs(const savedvars::Table& table);
CountMap table_to_count_map(const savedvars::Table& table);
std::optional<std::uint64_t> last_catch_id(const SyncMap& sync, std::string_view key);

}  // namespace brondal::sources::fishing
