#include "core/game/read_saved_variables.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"
#include "savedvars/parser.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ReadSavedVariablesTest : public ::testing::Test {
  protected:
    // Records each pause and lets the test change the file before the next attempt.
    Sleeper recorder(std::function<void(std::size_t pause)> between = {}) {
        return [this, between](std::chrono::milliseconds delay) {
            pauses.push_back(delay);
            if (between) between(pauses.size());
        };
    }

    brondal::testing::TempFolder temp;
    std::filesystem::path file = temp.path() / "Stats.lua";
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(ReadSavedVariablesTest, ReadsAtOnceWhenTheTextParses) {
    temp.write("Stats.lua",
               "X = \"a\xff"
               "b\"\nY = 2\n");
    const auto read = read_saved_variables_file(file, recorder());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->global("X")->as_string(),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(read->global("Y")->as_integer(), 2);
    EXPECT_THAT(pauses, IsEmpty());
}

TEST_F(ReadSavedVariablesTest, AnEmptyFileHasNoGlobals) {
    temp.write("Stats.lua");
    const auto read = read_saved_variables_file(file, recorder());
    ASSERT_TRUE(read);
    EXPECT_THAT(read->globals(), IsEmpty());
}

TEST_F(ReadSavedVariablesTest, ReadsAgainWhileTheGameIsStillWriting) {
    temp.write("Stats.lua", "X = {");
    const auto read = read_saved_variables_file(file, recorder([&](std::size_t pause) {
                                                    if (pause == 2) temp.write("Stats.lua", "X = {}");
                                                }));
    ASSERT_TRUE(read);
    EXPECT_THAT(pauses, ElementsAre(750ms, 750ms));
}

TEST_F(ReadSavedVariablesTest, GivesTheLastParseErrorAfterFourAttempts) {
    const auto broken = [](std::size_t lines) { return std::string(lines, '\n') + "X = ="; };
    temp.write("Stats.lua", broken(0));
    const auto read = read_saved_variables_file(
        file, recorder([&](std::size_t pause) { temp.write("Stats.lua", broken(pause)); }));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), SyncError::Kind::Parse);
    const auto last = savedvars::parse(broken(3));
    ASSERT_FALSE(last);
    EXPECT_EQ(read.error().text(), last.error().to_text());
    EXPECT_THAT(pauses, ElementsAre(750ms, 750ms, 750ms));
}

TEST_F(ReadSavedVariablesTest, ReadFailuresEndAtOnce) {
    temp.folder("Folder.lua");
    ASSERT_EQ(::mkfifo((temp.path() / "Fifo.lua").c_str(), 0600), 0);
    std::filesystem::resize_file(temp.write("Huge.lua"), MAX_SAVED_VARIABLES_BYTES + 1);
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"Missing.lua", "Couldn't read the file: No such file or directory"},
        {"Folder.lua", "Couldn't read the file: not a regular file"},
        {"Fifo.lua", "Couldn't read the file: not a regular file"},
        {"Huge.lua", "Couldn't read the file: the file is too large to be a SavedVariables file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_saved_variables_file(temp.path() / c.name, recorder());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), SyncError::Kind::Read);
        EXPECT_EQ(read.error().to_text(), c.text);
    }
    EXPECT_THAT(pauses, IsEmpty());
}

TEST_F(ReadSavedVariablesTest, AFileOfExactlyTheLimitIsRead) {
    // Zero bytes don't parse, so the one pause shows the first attempt got past the size check.
    std::filesystem::resize_file(temp.write("Stats.lua"), MAX_SAVED_VARIABLES_BYTES);
    const auto read =
        read_saved_variables_file(file, recorder([&](std::size_t) { temp.write("Stats.lua", "X = 1"); }));
    ASSERT_TRUE(read);
    EXPECT_THAT(pauses, ElementsAre(750ms));
}

}  // namespace
}  // namespace brondal::core
