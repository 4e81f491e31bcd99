// The guard against a second upload of a file: what a set of marks holds, what it refuses, and that it
// takes away only its own marks, once.

#include "core/upload/upload_marks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/testing/error_of.hpp"
#include "common/testing/path_key_printer.hpp"
#include "core/testing/test_state.hpp"

namespace brondal::core {
namespace {

namespace fs = std::filesystem;

std::vector<DetectedFile> files(const std::vector<fs::path>& paths) {
    std::vector<DetectedFile> found;
    for (const auto& path : paths) {
        DetectedFile file;
        file.path = path;
        found.push_back(std::move(file));
    }
    return found;
}

class UploadMarksTest : public ::testing::Test {
  protected:
    AppState& state() { return test_state.state(); }
    std::set<PathKey> marked() { return *state().uploading.lock(); }
    Expected<UploadMarks, std::string> mark(const std::vector<fs::path>& paths) {
        return UploadMarks::mark(state(), files(paths));
    }

    testing::TestState test_state;
};

TEST_F(UploadMarksTest, MarksEveryFileWhileTheyLiveAndOnlyThen) {
    {
        auto marks = mark({"/g/a.lua", "/g/b.lua", "/g//a.lua"});
        ASSERT_TRUE(marks) << marks.error();
        EXPECT_EQ(marked(), (std::set<PathKey>{PathKey("/g/a.lua"), PathKey("/g/b.lua")}));
    }
    EXPECT_TRUE(marked().empty());

    auto nothing = mark({});
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_TRUE(marked().empty());
}

// One file already on its way refuses the whole request, so no run starts with half its files, and
// the refusal neither marks the others nor takes the first run's mark away.
TEST_F(UploadMarksTest, RefusesAllWhenAnyIsMarkedAndLeavesTheMarksAsTheyWere) {
    auto first = mark({"/g/a.lua"});
    ASSERT_TRUE(first) << first.error();
    const struct {
        const char* what;
        std::vector<fs::path> paths;
    } cases[] = {
        {"the same path", {"/g/a.lua"}},
        {"another spelling of it", {"/g/./a.lua"}},
        {"it among new ones", {"/g/b.lua", "/g/a.lua", "/g/c.lua"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(mark(c.paths)), ALREADY_UPLOADING_TEXT);
        EXPECT_EQ(marked(), std::set<PathKey>{PathKey("/g/a.lua")});
    }
}

// Two runs of different files at once: the one that ends first must not free the other's files, nor a
// file that was marked before either started.
TEST_F(UploadMarksTest, EachTakesAwayOnlyItsOwnMarks) {
    state().uploading.lock()->insert(PathKey("/g/other.lua"));
    auto second = mark({"/g/b.lua"});
    ASSERT_TRUE(second) << second.error();
    {
        auto first = mark({"/g/a.lua"});
        ASSERT_TRUE(first) << first.error();
    }
    EXPECT_EQ(marked(), (std::set<PathKey>{PathKey("/g/b.lua"), PathKey("/g/other.lua")}));
}

// Marks handed on (out of a factory, into a run) stay until their last holder ends, and go then once.
TEST_F(UploadMarksTest, MovedMarksGoWithTheirLastHolder) {
    std::optional<UploadMarks> holder;
    {
        auto marks = mark({"/g/a.lua"});
        ASSERT_TRUE(marks) << marks.error();
        UploadMarks handed = std::move(*marks);
        holder.emplace(std::move(handed));
    }
    EXPECT_EQ(marked(), std::set<PathKey>{PathKey("/g/a.lua")});
    // Once the last holder ends, the file is free for the next run.
    holder.reset();
    auto again = mark({"/g/a.lua"});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(marked(), std::set<PathKey>{PathKey("/g/a.lua")});
}

}  // namespace
}  // namespace brondal::core
