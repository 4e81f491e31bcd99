// Files whose data needs more memory than the machine gives, read and compared in a child process whose
// address space is limited (as prlimit does): each ends with its file's "too large" error, never with the
// program.

#include <string>

#include <gtest/gtest.h>

#include "core/game/read_saved_variables.hpp"
#include "core/testing/limited_child.hpp"
#include "platform/testing/temp_folder.hpp"
#include "savedvars/parser.hpp"
#include "sources/source.hpp"
#include "sources/stats/stats_source.hpp"

namespace brondal::core {
namespace {

#ifndef BRONDAL_SANITIZED

using testing::in_child;
using testing::MIB;

std::string read_error_of(const std::filesystem::path& path) {
    const auto read = read_saved_variables_file(path, [](std::chrono::milliseconds) {});
    return read ? "<read>" : read.error().to_text();
}

// A file the reader takes whose parse would need over ten times its size.
std::filesystem::path write_empty_tables(const brondal::testing::TempFolder& temp, std::size_t bytes) {
    std::string text = "T = {";
    while (text.size() < bytes)
        text += "{},";
    return temp.write("Tables.lua", text + "}");
}

TEST(MemoryLimit, AFileTooLargeToParseIsRefusedAtItsBudgetOrAtTheLimit) {
    brondal::testing::TempFolder temp;
    const auto path = write_empty_tables(temp, 16 * MIB);
    const std::string refused = "Couldn't read the file: " + std::string(savedvars::PARSE_TOO_LARGE);
    const struct {
        const char* name;
        std::size_t room;
    } cases[] = {
        {"stopped by the budget", 0},
        {"memory runs out before the budget", 16 * MIB + 24 * MIB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_child(c.room, [&] { return read_error_of(path); }), refused);
    }
}

// The room that a comparison through one JSON document of the whole table ran out of; a source that does
// run out is refused by compare_within_memory (sources/source_test.cpp).
TEST(MemoryLimit, AStatsCompareFitsTheRoomThatTheWholeDocumentRanOutOf) {
    brondal::testing::TempFolder temp;
    std::string text =
        "BrondalStatsCharDB = { schema = 2, character = { guid = \"Player-1-0A\", firstName = \"Ana\", "
        "realm = \"R\", game = \"retail\" }, sessions = {";
    while (text.size() < 4 * MIB)
        text += "{start = 1700000000, stop = 1700003600},";
    const auto path = temp.write("Stats.lua", text + "} }");
    const auto compare = [&] {
        const auto read = read_saved_variables_file(path, [](std::chrono::milliseconds) {});
        if (!read) return read.error().to_text();
        const auto statuses = sources::compare_within_memory(sources::StatsSource(), *read, nullptr);
        return statuses ? std::string("<compared>") : statuses.error();
    };
    EXPECT_EQ(in_child(0, compare), "<compared>");
    // The room holds the memory reserve.
    EXPECT_EQ(in_child(64 * MIB + 4 * MIB + 20 * MIB, compare), "<compared>");
}

#endif

}  // namespace
}  // namespace brondal::core
