#include "core/state/settings.hpp"

#include <sys/stat.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/error_of.hpp"
#include "platform/testing/planted_files.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::core {
namespace {

using ::testing::ElementsAre;

class SettingsTest : public ::testing::Test {
  protected:
    brondal::testing::TempFolder temp;
    std::filesystem::path file = temp.path() / "com.brondal.uploader" / "settings.json";
};

TEST_F(SettingsTest, UnreadableFilesLoadAsDefaults) {
    temp.folder("folder.json");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo.json").c_str(), 0600), 0);
    temp.write("broken.json", R"({"autoUpload": true,})");
    for (const auto* name : {"missing.json", "folder.json", "fifo.json", "broken.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Settings::load(temp.path() / name), Settings{});
    }
    EXPECT_EQ(brondal::testing::read_file(temp.path() / "broken.json"), R"({"autoUpload": true,})");
}

TEST_F(SettingsTest, SaveCreatesTheFolderAndLoadGivesTheSameSettings) {
    Settings settings;
    settings.extraFolders = {"/b", "/a", "/b"};
    settings.excludedCharacters = {"stats:A"};
    settings.lastUploaded[std::filesystem::path("/g/Stats.lua")] = 42;
    ASSERT_TRUE(settings.save(file));
    EXPECT_EQ(Settings::load(file), settings);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "com.brondal.uploader" / "settings.json.tmp"));
}

TEST_F(SettingsTest, AFailedSaveLeavesTheOldFile) {
    Settings changed;
    changed.autoUpload = true;

    // The folder can't be made: its parent is a file.
    const auto blocker = temp.write("blocker", "keep");
    const auto no_folder = changed.save(blocker / "settings.json");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "Not a directory");
    EXPECT_EQ(brondal::testing::read_file(blocker), "keep");

    // The temporary file can't be written: a folder holds its name.
    ASSERT_TRUE(Settings{}.save(file));
    const auto old = brondal::testing::read_file(file);
    std::filesystem::create_directory(temp.path() / "com.brondal.uploader" / "settings.json.tmp");
    const auto no_temporary = changed.save(file);
    ASSERT_FALSE(no_temporary);
    EXPECT_EQ(no_temporary.error(), "Is a directory");
    EXPECT_EQ(brondal::testing::read_file(file), old);
}

// The new bytes arrive in a new file renamed over the old one (see the kill test of replace_file), never
// by writing into the file that a crash could leave half-written.
TEST_F(SettingsTest, SaveNeverWritesIntoTheOldFile) {
    ASSERT_TRUE(Settings{}.save(file));
    const auto old = brondal::testing::read_file(file);
    const auto other_name = temp.path() / "old.json";
    std::filesystem::create_hard_link(file, other_name);
    Settings changed;
    changed.autoUpload = true;
    ASSERT_TRUE(changed.save(file));
    EXPECT_EQ(brondal::testing::read_file(other_name), old);
    EXPECT_EQ(Settings::load(file), changed);
}

TEST_F(SettingsTest, SaveNeverWritesThroughWhatStandsAtTheTemporaryName) {
    namespace fs = std::filesystem;
    const fs::path temporary = file.string() + ".tmp";
    const auto victim = temp.write("victim", "keep");
    fs::create_directories(file.parent_path());
    Settings changed;
    changed.autoUpload = true;
    for (const auto& c : brondal::testing::PLANTED_AT_TEMPORARY_NAMES) {
        SCOPED_TRACE(c.what);
        c.plant(temporary, victim, temp.path() / "created");
        ASSERT_TRUE(changed.save(file));
        EXPECT_EQ(Settings::load(file), changed);
        EXPECT_EQ(brondal::testing::read_file(victim), "keep");
        EXPECT_FALSE(fs::exists(temp.path() / "created"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }

    // A save that fails at the rename (a folder holds the file's name) leaves no temporary file either.
    fs::remove(file);
    temp.folder("com.brondal.uploader/settings.json/inner");
    EXPECT_EQ(error_of(changed.save(file)), "Is a directory");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

// Each rejected file is what the user had at one time: none that was set aside earlier is replaced,
// and nothing else that stands at such a name is followed or removed.
TEST_F(SettingsTest, EveryRejectedFileSetAsideIsKept) {
    namespace fs = std::filesystem;
    const fs::path folder = file.parent_path();
    const auto victim = temp.write("victim", "keep");
    temp.write("com.brondal.uploader/settings.json.bad/inner", "a folder of the user's");
    fs::create_symlink(victim, folder / "settings.json.bad.2");

    for (const char* rejected : {"first {", "second {", "third {"}) {
        temp.write("com.brondal.uploader/settings.json", rejected);
        ASSERT_TRUE(load_settings(file).rejected);
        ASSERT_TRUE(set_aside_rejected_settings(file));
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
    EXPECT_EQ(brondal::testing::read_file(folder / "settings.json.bad" / "inner"), "a folder of the user's");
    EXPECT_EQ(brondal::testing::read_file(folder / "settings.json.bad.1"), "first {");
    EXPECT_TRUE(fs::is_symlink(folder / "settings.json.bad.2"));
    EXPECT_EQ(brondal::testing::read_file(victim), "keep");
    EXPECT_EQ(brondal::testing::read_file(folder / "settings.json.bad.3"), "second {");
    EXPECT_EQ(brondal::testing::read_file(folder / "settings.json.bad.4"), "third {");
    EXPECT_TRUE(set_aside_rejected_settings(file)) << "nothing to set aside";
}

TEST(ExcludedGuids, KeepsOnlyTheSourcesKeys) {
    Settings settings;
    settings.excludedCharacters = {"guild:A", "guilds:B", "stats:C", "guild:", character_key("guild", "A")};
    EXPECT_EQ(character_key("stats", "Player-1-2"), "stats:Player-1-2");
    EXPECT_THAT(excluded_guids(settings, "guild"), ElementsAre("", "A"));
}

}  // namespace
}  // namespace brondal::core
