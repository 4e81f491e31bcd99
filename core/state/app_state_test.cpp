/*
 * Tests of update_settings and scan_folders on a TestState: a change is on disk when the call
 * returns, a failed write keeps the change in memory and gives error text after the prefix, forty
 * changes from four threads all survive in memory and on disk, and a scan picks up folders added
 * to the settings later.
 */
#include "core/state/app_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/testing/test_state.hpp"

namespace brondal::core {
namespace {

TEST(UpdateSettings, WritesTheFileBeforeItAnswers) {
    testing::TestState test;
    auto updated = update_settings(test.state(), [](Settings& settings) { settings.autoUpload = true; });
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_TRUE(updated->autoUpload);
    // Loading the file again shows that the write happened before update_settings returned, not
    // only that memory changed.
    EXPECT_TRUE(Settings::load(test.state().settings_path).autoUpload);
}

TEST(UpdateSettings, FailedWriteKeepsTheChangeInMemory) {
    testing::TestState test;
    // The settings folder can't be made where a file stands.
    std::ofstream(test.root() / "config") << "not a folder";
    auto updated =
        update_settings(test.state(), [](Settings& settings) { settings.serverUrl = "https://x.test"; });
    ASSERT_FALSE(updated);
    EXPECT_TRUE(updated.error().starts_with("Couldn't save settings: ")) << updated.error();
    // The text after the prefix must not be empty, since it carries the failed step's system
    // error.
    EXPECT_GT(updated.error().size(), std::string("Couldn't save settings: ").size());
    EXPECT_EQ(settings_snapshot(test.state()).serverUrl, "https://x.test");
}

TEST(UpdateSettings, ConcurrentChangesAreAllKept) {
    testing::TestState test;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&test, t] {
            for (int i = 0; i < 10; ++i) {
                auto updated = update_settings(test.state(), [&](Settings& settings) {
                    // Each thread adds ten distinct keys, from 0-0 to 3-9, so a lost update would
                    // leave fewer than forty.
                    settings.excludedCharacters.insert("stats:" + std::to_string(t) + "-" +
                                                       std::to_string(i));
                });
                EXPECT_TRUE(updated);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(settings_snapshot(test.state()).excludedCharacters.size(), 40u);
    EXPECT_EQ(Settings::load(test.state().settings_path).excludedCharacters.size(), 40u);
}

TEST(ScanFolders, SearchesTheFoldersTheSettingsHoldNow) {
    testing::TestState test;
    const auto guild = test.write_account_file("ACC", "Fake_guild.lua", "");
    const std::filesystem::path other = test.root() / "Other";
    std::filesystem::create_directories(other / "_classic_" / "WTF" / "Account" / "B" / "SavedVariables");
    // This folder is not among the searched roots yet, so the first scan finds only the guild
    // file.
    std::ofstream(other / "_classic_" / "WTF" / "Account" / "B" / "SavedVariables" / "Fake_fishing.lua");

    auto found = scan_folders(test.state());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, guild);

    // The same install a second time finds nothing twice; a folder that does not exist finds nothing.
    ASSERT_TRUE(update_settings(test.state(), [&](Settings& settings) {
        settings.extraFolders.push_back(other);
        settings.extraFolders.push_back(test.install());
        settings.extraFolders.push_back(test.root() / "missing");
    }));
    found = scan_folders(test.state());
    ASSERT_EQ(found.size(), 2u);
    // The result is ordered by path, so Other's file comes first here, whatever order the roots
    // were searched in.
    EXPECT_EQ(found[0].path,
              other / "_classic_" / "WTF" / "Account" / "B" / "SavedVariables" / "Fake_fishing.lua");
    EXPECT_EQ(found[1].path, guild);
}

}  // namespace
}  // namespace brondal::core
