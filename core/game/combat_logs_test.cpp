/*
 * Tests the combat-log name rule and the search from a SavedVariables path, on real files in a
 * temporary folder whose modification times are set by hand.
 */
#include "core/game/combat_logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"

namespace brondal::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(IsCombatLogName, ExactPrefixAndATxtEndingInAnyCase) {
    struct Case {
        const char* path;
        bool expected;
    };
    // The prefix must match in case while the ending need not; a trailing slash still names the
    // log, but ".." after it, an extra ending or a byte that isn't valid UTF-8 does not.
    const Case cases[] = {
        {"/Logs/WoWCombatLog.txt", true},      {"/Logs/WoWCombatLog-121624_193012.TXT", true},
        {"/Logs/WoWCombatLog.txt/", true},     {"/Logs/wowcombatlog.txt", false},
        {"/Logs/WoWCombatLog.txt.bak", false}, {"/Logs/WoWCombatLog", false},
        {"/Logs/WoWCombatLog\xff.txt", false}, {"/Logs/WoWCombatLog.txt/..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_combat_log_name(c.path), c.expected);
    }
}

class CombatLogsTest : public ::testing::Test {
  protected:
    std::filesystem::path log(const char* name, std::int64_t seconds) const {
        const auto file = temp.write(logs / name, "x");
        // The access time is left alone (UTIME_OMIT) and the modification time set to `seconds`,
        // so the test fixes the listing order.
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file;
    }

    brondal::testing::TempFolder temp;
    std::filesystem::path logs = temp.path() / "_retail_" / "Logs";
    // Spelt with a lower-case "wtf" and never created: the search works from the path's text.
    std::filesystem::path saved =
        temp.path() / "_retail_" / "wtf" / "Account" / "A" / "SavedVariables" / "X.lua";
};

TEST_F(CombatLogsTest, NewestFirstAndUnreadableTimesLast) {
    const auto broken = logs / "WoWCombatLog-broken.txt";
    std::filesystem::create_directories(logs);
    // A symbolic link to a missing file, named like a log: its time can't be read, so it must come
    // last.
    std::filesystem::create_symlink(temp.path() / "missing", broken);
    const auto old = log("WoWCombatLog-old.txt", 1000);
    const auto newest = log("WoWCombatLog-new.TXT", 3000);
    const auto middle = log("WoWCombatLog-mid.txt", 2000);
    log("Other.txt", 4000);
    // A folder named like a log is listed too, in the place its time gives it.
    const auto folder = temp.folder(logs / "WoWCombatLog-folder.txt");
    const timespec times[2] = {{0, UTIME_OMIT}, {1500, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    using Log = sources::CombatLogFile;
    EXPECT_THAT(find_combat_logs(saved), ElementsAre(Log{newest, 3000}, Log{middle, 2000}, Log{folder, 1500},
                                                     Log{old, 1000}, Log{broken, std::nullopt}));
}

TEST_F(CombatLogsTest, NothingWithoutAWtfAncestorOrLogsFolder) {
    EXPECT_THAT(find_combat_logs(saved), IsEmpty());
    log("WoWCombatLog.txt", 1);
    // Logs exist by now, but this path has no WTF ancestor.
    EXPECT_THAT(find_combat_logs(temp.path() / "_retail_" / "Interface" / "X.lua"), IsEmpty());
    // The WTF folder itself counts as its own ancestor.
    EXPECT_THAT(find_combat_logs(temp.path() / "_retail_" / "WTF"),
                ElementsAre(sources::CombatLogFile{logs / "WoWCombatLog.txt", 1}));
}

}  // namespace
}  // namespace brondal::core
