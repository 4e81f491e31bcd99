/*
 * Checks where the user's folders are found by handing each function a fake environment in place
 * of the process's own, and for the prefix search a fake home in a temporary folder. Tables of
 * cases run under SCOPED_TRACE so that a failure names its case. The tests cover the choice of
 * config folder, the mapping of Windows folders through a Wine prefix, the order of prefixes with
 * each one kept once, the bound on entries read, and the parsing of a library list in its layouts.
 */
#include "platform/folders.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/wine_prefixes.hpp"
#include "platform/testing/fake_environment.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

using brondal::testing::environment_of;
using brondal::testing::Variables;
using ::testing::ElementsAre;

TEST(RoamingAppDataFolder, TakesAnAbsoluteXdgConfigHomeElseDotConfig) {
    struct Case {
        Variables variables;
        std::filesystem::path expected;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset, so those cases fall back to
    // $HOME/.config.
    const Case cases[] = {
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}}, "/home/u/.config"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.config"},
        {{{"HOME", "/home/u"}}, "/home/u/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(roaming_app_data_folder(environment_of(c.variables)), c.expected);
    }
}

TEST(DefaultGameFolders, MapsTheWindowsFoldersThroughTheWinePrefix) {
    // /home/u does not exist, so only the default prefix's three folders come back, the two C:
    // program folders before the D: one, named through dosdevices.
    EXPECT_THAT(default_game_folders(environment_of({{"HOME", "/home/u"}, {"WINEPREFIX", "/games/wow"}})),
                ElementsAre("/games/wow/dosdevices/c:/Program Files (x86)/World of Warcraft",
                            "/games/wow/dosdevices/c:/Program Files/World of Warcraft",
                            "/games/wow/dosdevices/d:/World of Warcraft"));
    // An empty or relative WINEPREFIX falls back to ~/.wine, which still comes first.
    for (const auto* prefix : {"", "relative"}) {
        EXPECT_EQ(default_game_folders(environment_of({{"HOME", "/home/u"}, {"WINEPREFIX", prefix}})).front(),
                  "/home/u/.wine/dosdevices/c:/Program Files (x86)/World of Warcraft");
    }
    // Without WINEPREFIX the default ~/.wine is still listed; its D: folder ends the list.
    EXPECT_EQ(default_game_folders(environment_of({{"HOME", "/home/u"}})).back(),
              "/home/u/.wine/dosdevices/d:/World of Warcraft");
}

// The prefixes' order decides which spelling of a file is kept; a prefix reached twice would be searched
// twice.
TEST(DefaultGameFolders, EachPrefixOnceDefaultFirstThenEachLauncher) {
    const brondal::testing::TempFolder temp;
    const auto home = temp.path();
    for (const char* prefix : {".wine", "Games/battlenet", ".local/share/Steam/steamapps/compatdata/9/pfx",
                               ".local/share/bottles/bottles/wow"})
        temp.folder(std::filesystem::path(prefix) / "drive_c");
    // The launcher's game file names its prefix with ~, which must expand against HOME to reach
    // Games/battlenet.
    temp.write(".local/share/lutris/games/battlenet-1.yml", "game:\n  prefix: ~/Games/battlenet/\n");
    std::filesystem::create_directories(home / ".steam");
    // The link gives a second route to the same prefix, which must still appear only once.
    std::filesystem::create_directory_symlink(home / ".local/share/Steam", home / ".steam/steam");
    // ~/.wine is reached both as WINEPREFIX and as the fixed ~/.wine place; it is kept once.
    const auto folders = default_game_folders(environment_of({{"HOME", home},
                                                              {"WINEPREFIX", home / ".wine"},
                                                              {"XDG_DATA_HOME", home / ".local/share"},
                                                              {"XDG_CONFIG_HOME", home / ".config"}}));
    // The order is the default prefix first, then each launcher's; each prefix gives three
    // folders, C: through drive_c, which exists here, and D: through dosdevices.
    std::vector<std::filesystem::path> expected;
    for (const char* prefix : {".wine", "Games/battlenet/", ".local/share/Steam/steamapps/compatdata/9/pfx",
                               ".local/share/bottles/bottles/wow"}) {
        expected.push_back(home / prefix / "drive_c/Program Files (x86)/World of Warcraft");
        expected.push_back(home / prefix / "drive_c/Program Files/World of Warcraft");
        expected.push_back(home / prefix / "dosdevices/d:/World of Warcraft");
    }
    EXPECT_EQ(folders, expected);
}

TEST(DefaultGameFolders, ReadsABoundedCountOfEntriesInAFolder) {
    const brondal::testing::TempFolder temp;
    // Five more prefix folders than the bound allows are placed under ~/Games.
    for (std::size_t i = 0; i < MAX_FOLDER_ENTRIES + 5; ++i)
        temp.folder("Games/game-" + std::to_string(i) + "/drive_c");
    const auto folders = default_game_folders(environment_of({{"HOME", temp.path()}}));
    // Only MAX_FOLDER_ENTRIES entries are read, each a prefix of three folders, plus three for
    // ~/.wine; were the bound 10, that would be 3 * 11 = 33.
    EXPECT_EQ(folders.size(), 3 * (1 + MAX_FOLDER_ENTRIES));  // ~/.wine, then the prefixes read
}

TEST(SteamLibraryFolders, TakesEachLibraryPathOfEitherLayout) {
    struct Case {
        const char* name;
        std::string_view vdf;
        std::vector<std::filesystem::path> expected;
    };
    // Keys match without regard to case ("PATH"), only a block's path value counts ("label" does
    // not), and old-layout numbered keys hold the path directly while other keys are skipped. A
    // relative path is dropped, and a stray closing brace ends the parse, so "/after" is not
    // taken. Input that is not KeyValues gives an empty list.
    const Case cases[] = {
        {"blocks with a path each; the numbers of their apps are no libraries",
         R"("libraryfolders" { "0" { "path" "/home/u/.local/share/Steam" "apps" { "228980" "1" } }
                               "1" { "label" "/not/a/path" "PATH" "/mnt/ssd/Steam Library" } })",
         {"/home/u/.local/share/Steam", "/mnt/ssd/Steam Library"}},
        {"before 2021 each number held the path itself",
         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\"1\"\n\t\"1\"\t\"/mnt/games\"\n}\n",
         {"/mnt/games"}},
        {"comments, conditions, bare words and escapes",
         "// written by Steam\nlibraryfolders { 0 { path \"/a \\\"b\\\"\\\\c\" [$LINUX] } }",
         {"/a \"b\"\\c"}},
        {"relative paths, an unclosed quote and a stray brace give what came before",
         R"("libraryfolders" { "0" { "path" "relative" } "1" { "path" "/ok" } } } "2" { "path" "/after")",
         {"/ok"}},
        {"not KeyValues at all", "\x7f\x45\x4c\x46\"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steam_library_folders(c.vdf), c.expected);
    }
}

}  // namespace
}  // namespace brondal::platform
