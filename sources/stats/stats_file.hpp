#pragma once

// One character's Brondal Stats SavedVariables file.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "savedvars/value.hpp"

namespace brondal::sources::stats {

inline constexpr std::string_view STATS_TABLE = "BrondalStatsCharDB";
inline constexpr std::int64_t STATS_SCHEMA = 2;

struct StatsCharacter {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    // The whole BrondalStatsCharDB table, borrowed from the parsed file; written as JSON it is an object.
    const savedvars::Table* table = nullptr;
};

struct StatsFileError {
    enum class Kind { MissingTable, DataVersion, WrongField };
    Kind kind;
    std::int64_t version = 0;  // DataVersion
    std::string field;         // WrongField: "schema", "character", "character.guid", ...
};

Expected<StatsCharacter, StatsFileError> read_stats_file(const savedvars::SavedVariables& file);

std::string stats_file_error_text(const StatsFileError& error);

}  // namespace brondal::sources::stats
