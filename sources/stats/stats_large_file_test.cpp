// Stats files in the game's layout whose whole table as one JSON document takes more memory than they
// may: compared and built all the same, within three times the file's size.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/error_of.hpp"
#include "savedvars/parser.hpp"
#include "sources/source.hpp"
#include "sources/stats/stats_source.hpp"
#include "sources/stats/testing/game_layout_stats.hpp"
#include "sources/stats/testing/whole_document_reference.hpp"
#include "sources/testing/address_space.hpp"

namespace brondal::sources::stats {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
// Above the budget's floor, where the whole document's estimate exceeds the budget.
constexpr std::size_t FILE_BYTES = 9 * MIB;
// Below it, where only the room of the address space stops the whole document.
constexpr std::size_t ROOMY_FILE_BYTES = 6 * MIB;

// The counts of the comparison and the lists of the payload, on one line, or the first failure's text.
std::string compare_and_build(const savedvars::SavedVariables& file) {
    const StatsSource source;
    const auto statuses = compare_within_memory(source, file, nullptr);
    if (!statuses) return statuses.error();
    const savedvars::SavedVariables* files[] = {&file};
    const auto batch = build_uploads_within_memory(source, files, nullptr, UploadContext{});
    if (!batch) return batch.error();
    std::string line = "compared";
    for (const auto& count : statuses->front().counts)
        line += " " + std::to_string(count.new_count);
    line += ", built";
    for (const auto& payload : batch->payloads) {
        const auto document = nlohmann::json::parse(payload).at("characters").at(0);
        line += " " + std::to_string(document.at("sessions").size()) + " " +
                std::to_string(document.at("segments").size());
    }
    return line;
}

// The same numbers twice: what the comparison counts is what the payload carries.
std::string expected_line(const savedvars::SavedVariables& file) {
    const auto character = read_stats_file(file).value();
    const auto sessions = std::to_string(list_elements(*character.table, "sessions").size());
    const auto segments = std::to_string(list_elements(*character.table, "segments").size());
    return "compared " + sessions + " " + segments + ", built " + sessions + " " + segments;
}

// A table whose values would take more than the reference's budget as JSON is refused before any is
// converted; one within it converts.
TEST(StatsLargeFile, TheReferenceRefusesOnlyATableTooLargeForJson) {
    const auto with_numbers = [](std::size_t count) {
        std::string numbers = "{";
        for (std::size_t i = 0; i < count; ++i)
            numbers += "1000000,";
        return savedvars::parse("BrondalStatsCharDB = { numbers = " + numbers +
                                R"(}, schema = 2, character = { guid = "Player-1234-0A1b2C", fullName = )"
                                R"("Zed-Realm", firstName = "Zed", realm = "Realm", game = "retail" }, )"
                                "buffed = { x = 1 } }")
            .value();
    };
    EXPECT_EQ(error_of(reference::read_whole_character(with_numbers(1'000'000))), SOURCE_TOO_LARGE);
    EXPECT_TRUE(reference::read_whole_character(with_numbers(100'000)).has_value());
}

TEST(StatsLargeFile, AFileTooLargeForTheWholeDocumentIsComparedAndBuilt) {
    const auto file = savedvars::parse(testing::GameLayoutStats::generate(FILE_BYTES)).value();
    ASSERT_EQ(error_of(reference::read_whole_character(file)), SOURCE_TOO_LARGE);
    EXPECT_EQ(compare_and_build(file), expected_line(file));
}

#ifndef BRONDAL_SANITIZED

// Ends the process: 0 when the comparison and the build give `expected` in an address space that may
// grow by `room` bytes.
[[noreturn]] void compare_and_build_within(std::size_t room, const savedvars::SavedVariables& file,
                                           const std::string& expected) {
    if (!testing::limit_address_space(room)) std::_Exit(3);
    const std::string line = compare_and_build(file);
    std::fputs(line.c_str(), stderr);
    std::_Exit(line == expected ? 0 : 1);
}

TEST(StatsLargeFileDeathTest, ComparedAndBuiltWithinThreeTimesTheFileSize) {
    const std::string text = testing::GameLayoutStats::generate(ROOMY_FILE_BYTES);
    const auto file = savedvars::parse(text).value();
    EXPECT_EXIT(compare_and_build_within(3 * text.size(), file, expected_line(file)),
                ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace brondal::sources::stats
