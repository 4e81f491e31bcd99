#include "core/game/discovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/path_key.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::core {
namespace {

using std::filesystem::path;
using ::testing::ElementsAre;

constexpr const char* STATS = "Brondal_Stats.lua";
constexpr const char* GUILD = "Brondal_Guild.lua";
constexpr const char* FISHING = "Brondal_Fishing.lua";

class DiscoveryTest : public ::testing::Test {
  protected:
    // The account folder `account` of `flavor` below `root`.
    path account(const path& root, const std::string& flavor, const std::string& name) const {
        return temp.folder(root / flavor / "WTF" / "Account" / name);
    }
    path character_file(const path& account_folder, const std::string& realm, const std::string& character,
                        const char* file = STATS) const {
        return temp.write(account_folder / realm / character / "SavedVariables" / file, "X = 1");
    }
    path account_file(const path& account_folder, const char* file) const {
        return temp.write(account_folder / "SavedVariables" / file, "X = 1");
    }
    std::vector<DetectedFile> find(const std::vector<path>& roots) const {
        return find_saved_variables_files(roots, sources);
    }
    static std::vector<path> paths(const std::vector<DetectedFile>& files) {
        std::vector<path> result;
        for (const auto& file : files)
            result.push_back(file.path);
        return result;
    }

    brondal::testing::TempFolder temp;
    sources::SourceList sources = sources::all_sources();
};

TEST_F(DiscoveryTest, InstallFolderGivesEveryFileOfEveryFlavor) {
    const auto root = temp.path() / "World of Warcraft";
    const auto retail = account(root, "_retail_", "ACC1");
    const auto stats = character_file(retail, "Realm", "Char");
    const auto not_utf8 = character_file(retail, "Realm", "Ch\xffr");
    const auto guild = account_file(retail, GUILD);
    const auto fishing = account_file(retail, FISHING);
    // A folder named SavedVariables in the account is never a realm; one differing in case is.
    temp.write(retail / "SavedVariables" / "Char" / "SavedVariables" / STATS);
    const auto odd_realm = character_file(retail, "savedVariables", "Alt");
    const auto classic = character_file(account(root, "_classic_era_", "ACC2"), "Old", "Hero");
    character_file(account(root, "_x", "ACC3"), "Realm", "Char");
    character_file(account(root, "__", "ACC4"), "Realm", "Char");

    const auto found = find({root});
    EXPECT_THAT(paths(found), ElementsAre(classic, stats, not_utf8, fishing, guild, odd_realm));

    const auto& character = found[1];
    EXPECT_EQ(character.source, "stats");
    EXPECT_EQ(character.gameFolder, "_retail_");
    EXPECT_EQ(character.account, "ACC1");
    EXPECT_EQ(character.realm, "Realm");
    EXPECT_EQ(character.character, "Char");
    EXPECT_EQ(character.bytes, 5U);
    EXPECT_EQ(character.coreFile, retail / "SavedVariables" / "Brondal.lua");  // not there, still named
    EXPECT_EQ(found[2].character, "Ch\xEF\xBF\xBDr");  // names are text, invalid bytes replaced
    const auto& account_wide = found[3];
    EXPECT_EQ(account_wide.source, "fishing");
    EXPECT_EQ(account_wide.realm, std::nullopt);
    EXPECT_EQ(account_wide.character, std::nullopt);
    EXPECT_EQ(account_wide.coreFile, character.coreFile);
}

TEST_F(DiscoveryTest, EachKindOfRoot) {
    const auto base = temp.path() / "base";
    const auto in_flavor = character_file(account(base / "install", "_classic_era_", "A"), "R", "C");
    character_file(account(base / "Game Stuff", "", "A"), "R", "C");
    const auto in_underscores = character_file(account(base / "__", "_retail_", "A"), "R", "C");
    const auto file_root = temp.write("file-root");
    std::filesystem::rename(base / "Game Stuff" / "WTF", base / "Game Stuff" / "wtf");
    const auto in_lower =
        base / "Game Stuff" / "wtf" / "Account" / "A" / "R" / "C" / "SavedVariables" / STATS;

    struct Case {
        path root;
        std::vector<path> expected;
        std::string game_folder;
    };
    const Case cases[] = {
        {base / "install" / "_classic_era_", {in_flavor}, "_classic_era_"},
        {base / "install" / "_classic_era_" / "WTF", {in_flavor}, "_classic_era_"},
        {base / "Game Stuff" / "wtf", {in_lower}, "Game Stuff"},
        {base / "__", {in_underscores}, "_retail_"},
        {base / "missing", {}, ""},
        {file_root, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const auto found = find({c.root});
        EXPECT_EQ(paths(found), c.expected);
        if (!found.empty()) {
            EXPECT_EQ(found[0].gameFolder, c.game_folder);
        }
    }
}

TEST_F(DiscoveryTest, LinksAreFollowedAndOnlyRegularFilesCount) {
    const auto root = temp.path() / "install";
    const auto real_account = temp.path() / "elsewhere" / "ACC";
    character_file(real_account, "Realm", "Linked");
    const auto accounts = temp.folder(root / "_retail_" / "WTF" / "Account");
    std::filesystem::create_directory_symlink(real_account, accounts / "ACC");
    std::filesystem::create_directory_symlink(temp.path() / "missing", accounts / "ACC" / "Realm" / "Broken");
    const auto target = temp.write("target.lua", "X = 1");
    const auto linked_file = accounts / "ACC" / "Realm" / "FileLink" / "SavedVariables" / STATS;
    std::filesystem::create_directories(linked_file.parent_path());
    std::filesystem::create_symlink(target, linked_file);
    std::filesystem::create_directories(accounts / "ACC" / "Realm" / "Folder" / "SavedVariables" / STATS);
    std::filesystem::create_directories(accounts / "ACC" / "Realm" / "Fifo" / "SavedVariables");
    ASSERT_EQ(::mkfifo((accounts / "ACC" / "Realm" / "Fifo" / "SavedVariables" / STATS).c_str(), 0600), 0);

    const auto found = find({root});
    EXPECT_THAT(paths(found),
                ElementsAre(linked_file, accounts / "ACC" / "Realm" / "Linked" / "SavedVariables" / STATS));
}

TEST_F(DiscoveryTest, EqualPathsOnceAndCaseMatters) {
    const auto root = temp.path() / "install";
    const auto acc = account(root, "_retail_", "ACC");
    const auto upper = character_file(acc, "Realm", "Char");
    const auto lower = character_file(acc, "Realm", "char");
    // The same folder reached twice, spelt differently: the spelling of the first root stays.
    const auto spelt = path(root.native() + "//");
    const auto found = find({spelt, root, root});
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].path,
              spelt / "_retail_" / "WTF" / "Account" / "ACC" / "Realm" / "Char" / "SavedVariables" / STATS);
    EXPECT_EQ(PathKey(found[0].path), PathKey(upper));
    EXPECT_EQ(PathKey(found[1].path), PathKey(lower));
}

TEST_F(DiscoveryTest, ModifiedIsAbsentBefore1970) {
    const auto acc = account(temp.path(), "_retail_", "ACC");
    struct Case {
        const char* character;
        timespec time;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"Before", {-10, 0}, std::nullopt},
        {"JustBefore", {-1, 999999999}, std::nullopt},
        {"Epoch", {0, 0}, 0},
        {"Later", {1700000000, 999999999}, 1700000000},
    };
    for (const auto& c : cases) {
        const auto file = character_file(acc, "R", c.character);
        const timespec times[2] = {{0, UTIME_OMIT}, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    const auto found = find({temp.path() / "_retail_"});
    ASSERT_EQ(found.size(), 4U);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        const auto match = std::find_if(found.begin(), found.end(),
                                        [&](const DetectedFile& f) { return f.character == c.character; });
        ASSERT_NE(match, found.end());
        EXPECT_EQ(match->modified, c.expected);
    }
}

TEST(FlavorFolder, NeedsUnderscoresAroundSomething) {
    EXPECT_TRUE(is_flavor_folder("_retail_"));
    EXPECT_TRUE(is_flavor_folder("_x_"));
    EXPECT_FALSE(is_flavor_folder("__"));
    EXPECT_FALSE(is_flavor_folder("_x"));
    EXPECT_FALSE(is_flavor_folder("retail"));
}

}  // namespace
}  // namespace brondal::core
