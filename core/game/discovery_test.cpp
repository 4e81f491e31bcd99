/*
 * Tests for SavedVariables discovery. They build folder trees in a temporary folder, run
 * find_saved_variables_files over chosen roots, and compare the found paths in order, along with
 * fields of the DetectedFile entries. The DiscoveryTest helpers lay out accounts, realms and
 * characters. Home builds a home folder of its own with XDG variables, so that
 * default_game_folders can be checked against Wine, Lutris, Steam and Bottles layouts. Each Home
 * case gets a fresh temporary folder, so no layout leaks into the next case.
 */
#include "core/game/discovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/path_key.hpp"
#include "platform/testing/fake_environment.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::core {
namespace {

using std::filesystem::path;
using ::testing::ElementsAre;

// File names planted below SavedVariables; the install test shows STATS matched by the "stats"
// source and FISHING by "fishing".
constexpr const char* STATS = "Brondal_Stats.lua";
constexpr const char* GUILD = "Brondal_Guild.lua";
constexpr const char* FISHING = "Brondal_Fishing.lua";

// Each test gets its own TempFolder and the full source list, so every planted file has a source
// that can claim it.
class DiscoveryTest : public ::testing::Test {
  protected:
    // The account folder `account` of `flavor` below `root`.
    path account(const path& root, const std::string& flavor, const std::string& name) const {
        // An empty flavor, as one case passes, puts WTF straight below `root`.
        return temp.folder(root / flavor / "WTF" / "Account" / name);
    }
    path character_file(const path& account_folder, const std::string& realm, const std::string& character,
                        const char* file = STATS) const {
        // The content "X = 1" is five bytes, which is what the install test expects in `bytes`.
        return temp.write(account_folder / realm / character / "SavedVariables" / file, "X = 1");
    }
    path account_file(const path& account_folder, const char* file) const {
        // An account-wide file: it sits in the account's own SavedVariables folder, with no realm
        // or character folder.
        return temp.write(account_folder / "SavedVariables" / file, "X = 1");
    }
    std::vector<DetectedFile> find(const std::vector<path>& roots) const {
        // Discovery over these roots with every source, as the product runs it.
        return find_saved_variables_files(roots, sources);
    }
    // Keeps the order of the found files, so ElementsAre checks the sort by path as well as the
    // set.
    static std::vector<path> paths(const std::vector<DetectedFile>& files) {
        std::vector<path> result;
        for (const auto& file : files)
            result.push_back(file.path);
        return result;
    }

    brondal::testing::TempFolder temp;
    sources::SourceList sources = sources::all_sources();
};

// The expected order follows the path sort: "_classic_era_" comes before "_retail_". Inside the
// account, "Realm" (R) comes before "SavedVariables" (S), which comes before "savedVariables" (s).
// "Char" comes before "Ch\xffr" because the byte 0xFF sorts after 'a'.
TEST_F(DiscoveryTest, InstallFolderGivesEveryFileOfEveryFlavor) {
    const auto root = temp.path() / "World of Warcraft";
    const auto retail = account(root, "_retail_", "ACC1");
    const auto stats = character_file(retail, "Realm", "Char");
    // A character folder whose name holds a byte that is invalid UTF-8; its file is still found.
    const auto not_utf8 = character_file(retail, "Realm", "Ch\xffr");
    const auto guild = account_file(retail, GUILD);
    const auto fishing = account_file(retail, FISHING);
    // A folder named SavedVariables in the account is never a realm; one differing in case is.
    temp.write(retail / "SavedVariables" / "Char" / "SavedVariables" / STATS);
    const auto odd_realm = character_file(retail, "savedVariables", "Alt");
    const auto classic = character_file(account(root, "_classic_era_", "ACC2"), "Old", "Hero");
    // Neither "_x" nor "__" passes is_flavor_folder, so these two accounts below the install give
    // nothing.
    character_file(account(root, "_x", "ACC3"), "Realm", "Char");
    character_file(account(root, "__", "ACC4"), "Realm", "Char");

    const auto found = find({root});
    EXPECT_THAT(paths(found), ElementsAre(classic, stats, not_utf8, fishing, guild, odd_realm));

    // Index 1 is Realm/Char in _retail_, by the order checked above.
    const auto& character = found[1];
    EXPECT_EQ(character.source, "stats");
    EXPECT_EQ(character.gameFolder, "_retail_");
    EXPECT_EQ(character.account, "ACC1");
    EXPECT_EQ(character.realm, "Realm");
    EXPECT_EQ(character.character, "Char");
    EXPECT_EQ(character.bytes, 5U);
    EXPECT_EQ(character.coreFile, retail / "SavedVariables" / "Brondal.lua");  // not there, still named
    EXPECT_EQ(found[2].character, "Ch\xEF\xBF\xBDr");  // names are text, invalid bytes replaced
    // Index 3 is the fishing file, the first of the account-wide files by name.
    const auto& account_wide = found[3];
    EXPECT_EQ(account_wide.source, "fishing");
    EXPECT_EQ(account_wide.realm, std::nullopt);
    EXPECT_EQ(account_wide.character, std::nullopt);
    // An account-wide file names the same core file as a character file of that account.
    EXPECT_EQ(account_wide.coreFile, character.coreFile);
}

// Each root kind leads to the same file tree: a flavor folder, a WTF folder, a lower-case "wtf"
// folder, an install named "__", a missing path and a regular file.
TEST_F(DiscoveryTest, EachKindOfRoot) {
    const auto base = temp.path() / "base";
    const auto in_flavor = character_file(account(base / "install", "_classic_era_", "A"), "R", "C");
    // The empty flavor leaves WTF directly in "Game Stuff", and the rename below lowers its case.
    // With no flavor folder, the game folder becomes the install's own name.
    character_file(account(base / "Game Stuff", "", "A"), "R", "C");
    // A root named "__" is no flavor folder, so it is searched as an install, and the "_retail_"
    // found inside it becomes the game folder.
    const auto in_underscores = character_file(account(base / "__", "_retail_", "A"), "R", "C");
    // A regular file given as a root gives nothing.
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
        // The game folder is checked only where something was found, since the missing and file
        // roots give no files.
        if (!found.empty()) {
            EXPECT_EQ(found[0].gameFolder, c.game_folder);
        }
    }
}

// Shows these rules. The linked account folder is followed. The broken link is passed over. A link
// to a regular file counts under the link's own path. A folder named like the file does not count,
// and neither does a FIFO. "FileLink" sorts before "Linked".
TEST_F(DiscoveryTest, LinksAreFollowedAndOnlyRegularFilesCount) {
    const auto root = temp.path() / "install";
    const auto real_account = temp.path() / "elsewhere" / "ACC";
    character_file(real_account, "Realm", "Linked");
    const auto accounts = temp.folder(root / "_retail_" / "WTF" / "Account");
    std::filesystem::create_directory_symlink(real_account, accounts / "ACC");
    // Made through the linked account, so the broken link really lies in the real account's realm
    // folder.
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
    // The same install is given three times, first with a trailing "//". The spelling with "//" is
    // expected to stay for both files.
    const auto found = find({spelt, root, root});
    // "Char" and "char" are two files: names differing only in case are not merged.
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].path,
              spelt / "_retail_" / "WTF" / "Account" / "ACC" / "Realm" / "Char" / "SavedVariables" / STATS);
    // The spelling differs from `upper`, so the paths are compared through PathKey.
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
        // UTIME_OMIT leaves the access time unchanged; only the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, c.time};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    // The root is the flavor folder itself, below the temporary folder.
    const auto found = find({temp.path() / "_retail_"});
    ASSERT_EQ(found.size(), 4U);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character);
        // Matched by character name, so the check does not depend on how the four names sort.
        const auto match = std::find_if(found.begin(), found.end(),
                                        [&](const DetectedFile& f) { return f.character == c.character; });
        ASSERT_NE(match, found.end());
        EXPECT_EQ(match->modified, c.expected);
    }
}

// "__" has three bytes fewer than the rule needs, and "_x_" is the shortest name that passes.
TEST(FlavorFolder, NeedsUnderscoresAroundSomething) {
    EXPECT_TRUE(is_flavor_folder("_retail_"));
    EXPECT_TRUE(is_flavor_folder("_x_"));
    EXPECT_FALSE(is_flavor_folder("__"));
    EXPECT_FALSE(is_flavor_folder("_x"));
    EXPECT_FALSE(is_flavor_folder("retail"));
}

// A home folder of the test's own, with the XDG folders inside it, as a Linux player's launchers leave it.
class Home {
  public:
    // The folder is created at once, so a layout that only writes links still has a home to write
    // into.
    explicit Home(path folder) : home_(std::move(folder)) { std::filesystem::create_directories(home_); }

    const path& folder() const { return home_; }
    // A game install with one character's stats file, at `install` below the home folder.
    void game(const path& install) const { write(install / CHARACTER_FILE, "X = 1"); }
    void write(const path& file, std::string_view content) const {
        std::filesystem::create_directories((home_ / file).parent_path());
        // Binary mode writes the content byte for byte, with no line-ending changes.
        std::ofstream(home_ / file, std::ios::binary) << content;
    }
    void folder(const path& relative) const { std::filesystem::create_directories(home_ / relative); }
    // A relative target such as "../drive_c" resolves from the link's own folder.
    void link(const path& target, const path& relative) const {
        std::filesystem::create_directories((home_ / relative).parent_path());
        std::filesystem::create_directory_symlink(target, home_ / relative);
    }
    // HOME and both XDG folders point inside this home, so default_game_folders never sees the
    // real user's folders. WINEPREFIX is set only when a case gives one, relative to the home.
    platform::EnvironmentLookup environment(const std::optional<path>& wine_prefix) const {
        brondal::testing::Variables variables = {
            {"HOME", home_},
            {"XDG_DATA_HOME", home_ / ".local/share"},
            {"XDG_CONFIG_HOME", home_ / ".config"},
        };
        if (wine_prefix) variables["WINEPREFIX"] = home_ / *wine_prefix;
        return brondal::testing::environment_of(std::move(variables));
    }

    // Each install holds this one file, so an expected path is an install joined with it.
    static constexpr const char* CHARACTER_FILE =
        "_retail_/WTF/Account/ACC/Realm/Char/SavedVariables/Brondal_Stats.lua";

  private:
    path home_;
};

TEST(DiscoveryInAHome, EachPrefixKindAndEachFileOnceHoweverReached) {
    struct Case {
        const char* name;
        std::function<void(const Home&)> layout;
        std::vector<path> expected_installs;  // below the home folder, in path order
        // Folders added to the default roots by hand, below the home folder.
        std::vector<path> extra_folders = {};
        std::optional<path> wine_prefix = std::nullopt;
    };
    const path x86 = "drive_c/Program Files (x86)/World of Warcraft";
    const path program_files = "drive_c/Program Files/World of Warcraft";
    // The game sits in drive_c, and "c:" links to it. The install is then expected under the "c:"
    // spelling.
    const auto wine_with_links = [x86](const Home& home) {
        home.game(".wine" / x86);
        home.link("../drive_c", ".wine/dosdevices/c:");
    };
    const Case cases[] = {
        {"wine with its drive links",
         wine_with_links,
         {".wine/dosdevices/c:/Program Files (x86)/World of Warcraft"}},
        {"wine not yet run: drive_c without drive links",
         [&](const Home& home) { home.game(".wine" / program_files); },
         {".wine" / program_files}},
        {"drive D: of a prefix",
         [](const Home& home) {
             // drive_c makes .wine a prefix. The "d:" link resolves from dosdevices to
             // home/disk-d, which holds the game.
             home.folder(".wine/drive_c");
             home.link("../../disk-d", ".wine/dosdevices/d:");
             home.game("disk-d/World of Warcraft");
         },
         {".wine/dosdevices/d:/World of Warcraft"}},
        {"WINEPREFIX elsewhere, and ~/.wine as well",
         [&](const Home& home) {
             // WINEPREFIX points here, while ~/.wine is found as well; ".wine" sorts first.
             home.game("prefixes/wow" / x86);
             home.game(".wine" / program_files);
         },
         {".wine" / program_files, "prefixes/wow" / x86},
         {},
         "prefixes/wow"},
        {"Lutris: games/*.yml prefixes, native and Flatpak, absolute or from ~",
         [&](const Home& home) {
             // A games file whose prefix is an absolute path.
             home.write(".local/share/lutris/games/battlenet-1.yml",
                        "game:\n  exe: x.exe\n  prefix: " + (home.folder() / "wine/one").native() + "\n");
             // The Flatpak games folder, with a prefix written from "~".
             home.write(".var/app/net.lutris.Lutris/data/lutris/games/wow-2.yml",
                        "name: wow\ngame:\n  prefix: ~/wine/two\n");
             home.game("wine/one" / x86);
             home.game("wine/two" / x86);
         },
         {"wine/one" / x86, "wine/two" / x86}},
        {"Lutris: system.yml game_path, older and Flatpak folders, and ~/Games",
         [&](const Home& home) {
             // game_path in the native system.yml, written as an absolute path. Games below it are
             // prefixes.
             home.write(".config/lutris/system.yml",
                        "system:\n  game_path: " + (home.folder() / "MyGames").native() + "\n");
             // The Flatpak system.yml, whose game_path starts with "~".
             home.write(".var/app/net.lutris.Lutris/config/lutris/system.yml",
                        "system:\n  game_path: ~/FlatGames\n");
             home.game("MyGames/battlenet" / x86);
             home.game("FlatGames/wow" / x86);
             // ~/Games is searched with no system.yml naming it.
             home.game("Games/battlenet" / program_files);
         },
         {"FlatGames/wow" / x86, "Games/battlenet" / program_files, "MyGames/battlenet" / x86}},
        {"Lutris files that can't be used are passed over",
         [&](const Home& home) {
             // Malformed YAML; of all these files, only good-4 gives a prefix.
             home.write(".local/share/lutris/games/broken-1.yml", "game: [prefix: ~/wine/broken\n");
             // A relative prefix is not used.
             home.write(".local/share/lutris/games/relative-2.yml", "game:\n  prefix: wine/relative\n");
             // A prefix given as a list is not used.
             home.write(".local/share/lutris/games/list-3.yml", "game:\n  prefix:\n    - ~/wine/list\n");
             home.write(".local/share/lutris/games/good-4.yml", "game:\n  prefix: ~/wine/good\n");
             // A system.yml that is no map gives no game path.
             home.write(".local/share/lutris/system.yml", "- not a map\n");
             for (const char* prefix : {"wine/broken", "wine/relative", "wine/list", "wine/good"})
                 home.game(prefix / x86);
         },
         {"wine/good" / x86}},
        {"Steam: Proton prefixes of two libraries, ~/.steam/steam a link to the first",
         [&](const Home& home) {
             // The default library's Proton prefix under compatdata.
             home.game(".local/share/Steam/steamapps/compatdata/100/pfx" / x86);
             // A second library, known only from libraryfolders.vdf.
             home.game("ssd/SteamLibrary/steamapps/compatdata/200/pfx" / program_files);
             home.write(".local/share/Steam/steamapps/libraryfolders.vdf",
                        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                            (home.folder() / ".local/share/Steam").native() +
                            "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"0\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n"
                            "\t\t\"path\"\t\t\"" +
                            (home.folder() / "ssd/SteamLibrary").native() + "\"\n\t}\n}\n");
             // ~/.steam/steam reaches the first library a second time, and its file is expected
             // once.
             home.link("../.local/share/Steam", ".steam/steam");
         },
         {".local/share/Steam/steamapps/compatdata/100/pfx" / x86,
          "ssd/SteamLibrary/steamapps/compatdata/200/pfx" / program_files}},
        {"Bottles, native and Flatpak",
         [&](const Home& home) {
             home.game(".local/share/bottles/bottles/wow" / x86);
             home.game(".var/app/com.usebottles.bottles/data/bottles/bottles/bnet" / program_files);
         },
         {".local/share/bottles/bottles/wow" / x86,
          ".var/app/com.usebottles.bottles/data/bottles/bottles/bnet" / program_files}},
        {"a prefix with no game, and a bottle that is no prefix",
         [](const Home& home) {
             // A prefix with no install gives nothing.
             home.folder("Games/empty/drive_c");
             // A bottle without drive_c is no prefix, even with a game folder inside it.
             home.folder(".local/share/bottles/bottles/notes/World of Warcraft");
         },
         {}},
        {"an install reached as dosdevices/c: and as drive_c, added by hand",
         wine_with_links,
         {".wine/dosdevices/c:/Program Files (x86)/World of Warcraft"},
         {".wine" / x86}},
        {"an install reached through a link, the link's target added by hand",
         [&](const Home& home) {
             // The x86 game folder of this prefix is a link to disk/wow. disk/wow is also added by
             // hand, yet only the link's spelling is expected.
             home.folder("Games/battlenet/drive_c/Program Files (x86)");
             home.link(home.folder() / "disk/wow", "Games/battlenet" / x86);
             home.game("disk/wow");
         },
         {"Games/battlenet" / x86},
         {"disk/wow"}},
        {"both default folders of a prefix reaching one install",
         [&](const Home& home) {
             wine_with_links(home);
             // The prefix's other default folder links to the same install, which counts once.
             home.link("../Program Files (x86)/World of Warcraft", ".wine" / program_files);
         },
         {".wine/dosdevices/c:/Program Files (x86)/World of Warcraft"}},
        {"a realm folder linked beside itself",
         [&](const Home& home) {
             wine_with_links(home);
             // A realm linked beside itself reaches each character's file twice, and each file
             // stays once.
             home.link("Realm", ".wine" / x86 / "_retail_/WTF/Account/ACC/Realm-link");
         },
         {".wine/dosdevices/c:/Program Files (x86)/World of Warcraft"}},
        {"a hand-added Wine prefix that discovery finds too",
         [&](const Home& home) { home.game("Games/battlenet" / x86); },
         {"Games/battlenet" / x86},
         {"Games/battlenet"}},
        {"a hand-added Wine prefix found nowhere else",
         [&](const Home& home) { home.game("elsewhere/prefix" / x86); },
         {"elsewhere/prefix" / x86},
         {"elsewhere/prefix"}},
    };
    const auto sources = sources::all_sources();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const brondal::testing::TempFolder temp;
        const Home home(temp.path() / "home");
        c.layout(home);
        // The default folders for this home and its WINEPREFIX come first, followed by any folders
        // added by hand.
        auto roots = default_game_folders(home.environment(c.wine_prefix));
        for (const auto& folder : c.extra_folders)
            roots.push_back(home.folder() / folder);
        std::vector<path> expected;
        for (const auto& install : c.expected_installs)
            expected.push_back(home.folder() / install / Home::CHARACTER_FILE);
        std::vector<path> found;
        for (const auto& file : find_saved_variables_files(roots, sources))
            found.push_back(file.path);
        // The expected order is path order, as listed in each case.
        EXPECT_EQ(found, expected);
    }
}

}  // namespace
}  // namespace brondal::core
