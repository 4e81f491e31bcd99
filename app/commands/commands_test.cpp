/*
 * Tests the page commands against a TestApp that runs the setup step with a fake desktop and a
 * test credential store. Fixture helpers write settings directly, lay out game installs holding
 * one guild file, drop the watcher and delete settings.json. With these, each case can tell
 * whether a command rewrote the file, restarted the watcher or left both alone. Cases cover folder
 * matching by PathKey, site-address acceptance, failed writes, the auto-upload check mark,
 * character exclusion, overview times, background settings, opening the user's page and signing
 * out.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/overview.hpp"
#include "app/testing/test_app.hpp"
#include "app/tray.hpp"
#include "common/testing/error_of.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/upload/preview.hpp"

namespace brondal::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using testing::TestApp;

constexpr std::string_view GUILD_FILE = "_retail_/WTF/Account/ACC1/SavedVariables/Brondal_Guild.lua";

class CommandsTest : public ::testing::Test {
  protected:
    // Every case starts after the setup step has run, so state() is usable in each.
    CommandsTest() { test.setup(); }

    core::AppState& state() { return test.state(); }
    core::Settings settings() { return core::settings_snapshot(state()); }
    void change(const std::function<void(core::Settings&)>& edit) {
        // ASSERT_TRUE inside a void helper only returns from the helper, so a failed change does
        // not by itself stop the calling test.
        ASSERT_TRUE(core::update_settings(state(), edit));
    }

    // A game install below the test folder holding one guild file.
    fs::path game_install(std::string_view name) {
        // The guild file sits below the install, so a scan of this folder should find exactly that
        // one file.
        const fs::path install = test.root() / name;
        fs::create_directories((install / GUILD_FILE).parent_path());
        std::ofstream(install / GUILD_FILE) << "BrondalGuildDB = {}\n";
        return install;
    }

    // True when the locked watcher slot holds a value; drop_watcher empties it, so a later command
    // must fill it again for this to pass.
    bool watching() { return state().watcher.lock()->has_value(); }
    void drop_watcher() { *state().watcher.lock() = std::nullopt; }
    // settings.json is removed, so that a later command is seen to write it again.
    void forget_settings_file() { fs::remove(test.settings_path()); }
    bool settings_file_written() { return fs::exists(test.settings_path()); }

    // Only the paths are compared, in the order the overview lists them.
    std::vector<fs::path> overview_paths(const Overview& overview) {
        std::vector<fs::path> paths;
        for (const auto& file : overview.files)
            paths.push_back(file.file.path);
        return paths;
    }

    TestApp test;
};

TEST_F(CommandsTest, AddFolderKeepsOneEntryPerFolderAndRescans) {
    const fs::path install = game_install("WoW");
    // Automatic upload is switched on here; the auto-upload case below shows the watcher stays
    // empty when it is off.
    change([](core::Settings& s) { s.autoUpload = true; });

    auto added = add_folder(test.app, state(), install);
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(settings().extraFolders, std::vector<fs::path>{install});
    EXPECT_EQ(overview_paths(*added), std::vector<fs::path>{install / GUILD_FILE});
    EXPECT_TRUE(watching());

    // The same folder written another way: the list stays, but the file is written, the watcher restarted
    // and the overview answered all the same.
    for (const fs::path& spelling :
         {fs::path(install.string() + "/"), fs::path(install.parent_path() / "." / "WoW"),
          fs::path(install.parent_path().string() + "//WoW")}) {
        // Deleting the file and dropping the watcher before each call shows that an add which
        // changes nothing still writes and restarts.
        forget_settings_file();
        drop_watcher();
        auto again = add_folder(test.app, state(), spelling);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(settings().extraFolders, std::vector<fs::path>{install}) << spelling;
        EXPECT_TRUE(settings_file_written()) << spelling;
        EXPECT_TRUE(watching()) << spelling;
        EXPECT_EQ(again->files.size(), 1u) << spelling;
    }

    // Letter case makes another folder; a folder that does not exist is kept and yields nothing.
    const fs::path other_case = install.parent_path() / "wow";
    const fs::path missing = test.root() / "no such folder";
    ASSERT_TRUE(add_folder(test.app, state(), other_case));
    auto with_missing = add_folder(test.app, state(), missing);
    ASSERT_TRUE(with_missing);
    // Entries keep the order they were added in, and the missing folder is stored even though it
    // yields no files.
    EXPECT_EQ(settings().extraFolders, (std::vector<fs::path>{install, other_case, missing}));
    EXPECT_EQ(with_missing->extraFolders, (std::vector<fs::path>{install, other_case, missing}));
    EXPECT_EQ(test.settings_on_disk().extraFolders, (std::vector<fs::path>{install, other_case, missing}));
}

TEST_F(CommandsTest, RemoveFolderTakesEverySpellingAndKeepsTheOrderOfTheRest) {
    const fs::path a = test.root() / "a";
    const fs::path b = test.root() / "b";
    const fs::path c = test.root() / "c";
    // a and "a//" are one folder by PathKey, so the list holds a duplicate that remove_folder must
    // take out in one call.
    change([&](core::Settings& s) { s.extraFolders = {a, b, fs::path(a.string() + "//"), c}; });

    forget_settings_file();
    // Removing a folder that is not listed still writes settings.json and answers with all four
    // entries.
    auto untouched = remove_folder(test.app, state(), test.root() / "z");
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->extraFolders.size(), 4u);
    EXPECT_TRUE(settings_file_written());

    // The "./a" spelling removes both a entries, while b and c keep their relative order.
    auto removed = remove_folder(test.app, state(), fs::path(a.parent_path() / "." / "a"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->extraFolders, (std::vector<fs::path>{b, c}));
    EXPECT_EQ(test.settings_on_disk().extraFolders, (std::vector<fs::path>{b, c}));
}

TEST_F(CommandsTest, SetServerUrlAcceptsHttpsAndLocalHttpOnly) {
    struct Case {
        const char* url;
        const char* stored;  // null: refused
    };
    const Case cases[] = {
        {"  https://brondal.example///  ", "https://brondal.example"},
        {"\u00a0\thttps://brondal.example/path/\u3000", "https://brondal.example/path"},
        {"https://x", "https://x"},
        {"http://localhost", "http://localhost"},
        {"http://localhost:5173/", "http://localhost:5173"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.0.0.1/api?x=1", "http://127.0.0.1/api?x=1"},
        {"http://localhost#top", "http://localhost#top"},
        {"https://", nullptr},
        {"https:/x", nullptr},
        {"HTTPS://brondal.example", nullptr},
        {"http://brondal.example", nullptr},
        {"http://localhost.example", nullptr},
        {"http://localhostx", nullptr},
        {"http://127.0.0.1.example", nullptr},
        {"http://127.0.0.10", nullptr},
        {"http://localhost:80@evil.example", nullptr},
        {"http://localhost:", nullptr},
        {"http://localhost:80a", nullptr},
        {"http://LOCALHOST", nullptr},
        {"ftp://localhost", nullptr},
        {"brondal.example", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // before is read each round, so a refusal is checked against whatever the previous
        // accepted case stored.
        const std::string before = settings().serverUrl;
        auto answer = set_server_url(state(), c.url);
        if (c.stored == nullptr) {
            ASSERT_FALSE(answer) << c.url;
            EXPECT_EQ(answer.error(),
                      "The site address must start with https:// (http:// is only allowed for localhost).");
            EXPECT_EQ(settings().serverUrl, before) << c.url;
        } else {
            ASSERT_TRUE(answer) << c.url;
            EXPECT_EQ(answer->serverUrl, c.stored);
            EXPECT_EQ(test.settings_on_disk().serverUrl, c.stored);
        }
    }
}

TEST_F(CommandsTest, AnUnwritableSettingsFileFailsEveryChangeButKeepsItInMemory) {
    const fs::path install = game_install("WoW");
    change([](core::Settings& s) { s.autoUpload = true; });
    drop_watcher();
    test.block_settings_writes();
    // The expected text joins the command's prefix with the system's "Is a directory" message from
    // the blocked write.
    const std::string failure = "Couldn't save settings: Is a directory";

    EXPECT_EQ(error_of(add_folder(test.app, state(), install)), failure);
    // Each change stays in memory after its failed write, so the next command builds on it:
    // remove_folder then empties the list.
    EXPECT_EQ(settings().extraFolders, std::vector<fs::path>{install});
    EXPECT_EQ(error_of(remove_folder(test.app, state(), install)), failure);
    EXPECT_TRUE(settings().extraFolders.empty());
    EXPECT_EQ(error_of(set_server_url(state(), "https://new.example/")), failure);
    EXPECT_EQ(settings().serverUrl, "https://new.example");
    EXPECT_EQ(error_of(set_character_included(state(), "stats", "Player-1-0A", false)), failure);
    EXPECT_EQ(settings().excludedCharacters, std::set<std::string>{"stats:Player-1-0A"});
    EXPECT_FALSE(watching()) << "no watcher restart after a failed write";

    // autoUpload is cleared straight through the lock so the failed set_auto_upload below visibly
    // sets it again in memory, while the check mark must stay as it was.
    state().settings.lock()->autoUpload = false;
    ASSERT_EQ(test.desktop.record()->checks.at(std::string(AUTO_UPLOAD_ITEM)), false);
    EXPECT_EQ(error_of(set_auto_upload(test.app, state(), true)), failure);
    EXPECT_TRUE(settings().autoUpload);
    EXPECT_FALSE(watching());
    EXPECT_EQ(test.desktop.record()->checks.at(std::string(AUTO_UPLOAD_ITEM)), false);
}

TEST_F(CommandsTest, SetAutoUploadRestartsTheWatcherAndSetsTheCheckMarkWithoutAnEvent) {
    change([&](core::Settings& s) { s.extraFolders = {game_install("WoW")}; });
    // The event count is taken before both calls, so any event sent by set_auto_upload would show
    // at the end.
    const auto events_before = test.desktop.record()->events.size();

    ASSERT_TRUE(set_auto_upload(test.app, state(), true));
    EXPECT_TRUE(test.settings_on_disk().autoUpload);
    EXPECT_TRUE(watching());
    EXPECT_EQ(test.desktop.record()->checks.at(std::string(AUTO_UPLOAD_ITEM)), true);

    // A queued path lets the test see that switching automatic upload off empties the queue.
    state().auto_queue.lock()->add({PathKey(test.root() / "queued.lua")}, std::chrono::steady_clock::now());
    ASSERT_TRUE(set_auto_upload(test.app, state(), false));
    EXPECT_FALSE(test.settings_on_disk().autoUpload);
    EXPECT_FALSE(watching());
    EXPECT_TRUE(state().auto_queue.lock()->paths().empty());
    EXPECT_EQ(test.desktop.record()->checks.at(std::string(AUTO_UPLOAD_ITEM)), false);
    EXPECT_EQ(test.desktop.record()->events.size(), events_before);
}

TEST_F(CommandsTest, SetCharacterIncludedKeepsEachKeyOnceAndWritesEveryTime) {
    ASSERT_TRUE(set_character_included(state(), "stats", "Player-1-0A", false));
    // The repeated exclusion leaves one entry, since the set holds each key once.
    ASSERT_TRUE(set_character_included(state(), "stats", "Player-1-0A", false));
    // An empty source gives the key ":a:b", with the guid's own colon kept as is.
    ASSERT_TRUE(set_character_included(state(), "", "a:b", false));
    EXPECT_EQ(test.settings_on_disk().excludedCharacters,
              (std::set<std::string>{":a:b", "stats:Player-1-0A"}));

    forget_settings_file();
    // Including a character that was never excluded changes nothing, yet the file is still
    // written.
    ASSERT_TRUE(set_character_included(state(), "guild", "Player-1-0A", true));
    EXPECT_TRUE(settings_file_written());
    ASSERT_TRUE(set_character_included(state(), "stats", "Player-1-0A", true));
    EXPECT_EQ(test.settings_on_disk().excludedCharacters, std::set<std::string>{":a:b"});
}

TEST_F(CommandsTest, OverviewGivesEachFileTheTimeOfAnEqualPath) {
    const fs::path install = game_install("WoW");
    const fs::path file = install / GUILD_FILE;
    change([&](core::Settings& s) {
        s.extraFolders = {install};
        s.serverUrl = "https://brondal.example";
        // The time is stored under a doubled-separator spelling, yet the file found at the plain
        // path gets it through PathKey.
        s.lastUploaded[PathKey(fs::path(install.string() + "//" + std::string(GUILD_FILE)))] = 1700000000;
        // A time for a file that no longer exists adds no entry to the overview.
        s.lastUploaded[PathKey(test.root() / "gone.lua")] = 5;
    });
    auto overview = get_overview(state());
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->serverUrl, "https://brondal.example");
    EXPECT_FALSE(overview->autoUpload);
    ASSERT_EQ(overview->files.size(), 1u);
    EXPECT_EQ(overview->files[0].file.path, file);
    EXPECT_EQ(overview->files[0].lastUploaded, 1700000000u);

    core::DetectedFile other;
    other.path = test.root() / "other.lua";
    // Calling overview_files directly shows that a file with no stored time gets no time rather
    // than zero.
    const auto listed = overview_files({overview->files[0].file, other}, settings().lastUploaded);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].lastUploaded, std::nullopt);
}

TEST_F(CommandsTest, BackgroundAndStartAtLogin) {
    auto background = get_background(test.app);
    ASSERT_TRUE(background);
    // The fake desktop has a tray icon by default, so the window closes to the tray.
    EXPECT_TRUE(background->closesToTray);
    EXPECT_FALSE(background->startAtLogin);

    ASSERT_TRUE(set_start_at_login(test.app, true));
    EXPECT_TRUE(get_background(test.app)->startAtLogin);
    test.desktop.fail(FakeDesktop::Call::LaunchAtLoginEnabled, "no autostart folder");
    EXPECT_FALSE(get_background(test.app)->startAtLogin) << "a failed query reads as off";

    test.desktop.fail(FakeDesktop::Call::SetLaunchAtLogin, "Permission denied");
    EXPECT_EQ(error_of(set_start_at_login(test.app, false)),
              "Couldn't change starting with your computer: Permission denied");
    // The failed set leaves the earlier true value in the fake's record.
    EXPECT_TRUE(test.desktop.record()->launch_at_login);
}

TEST(CommandsWithoutTray, BackgroundSaysTheWindowDoesNotCloseToTheTray) {
    TestApp test;
    test.desktop.record()->has_icon = false;
    test.setup();
    EXPECT_FALSE(get_background(test.app)->closesToTray);
}

TEST_F(CommandsTest, OpenMyDataOpensTheUsersPageOfTheStoredAddress) {
    change([](core::Settings& s) { s.serverUrl = "https://brondal.example//"; });
    ASSERT_TRUE(open_my_data(test.app, state()));
    // The two trailing slashes of the stored address do not double the slash before "me".
    EXPECT_EQ(test.desktop.record()->opened, std::vector<std::string>{"https://brondal.example/me"});

    test.desktop.fail(FakeDesktop::Call::OpenUrl, "no browser");
    EXPECT_EQ(error_of(open_my_data(test.app, state())), "Couldn't open the browser: no browser");
}

TEST_F(CommandsTest, SignInCancelSetsTheFlagAndSignOutForgetsOnlyThisAddress) {
    ASSERT_TRUE(sign_in_cancel(state()));
    EXPECT_TRUE(state().sign_in_cancelled);

    change([](core::Settings& s) { s.serverUrl = "https://brondal.example"; });
    EXPECT_TRUE(sign_out(state())) << "nothing stored is no failure";
    // Two entries are written so sign_out can be seen to remove only the one for the current
    // address.
    ASSERT_TRUE(test.credentials->write(*core::sign_in_entry("https://brondal.example"), "tok"));
    ASSERT_TRUE(test.credentials->write(*core::sign_in_entry("https://old.example"), "old"));
    ASSERT_TRUE(sign_out(state()));
    EXPECT_EQ(core::load_sign_in(*test.credentials, "https://brondal.example").value_or("read failed"),
              std::nullopt);
    EXPECT_EQ(core::load_sign_in(*test.credentials, "https://old.example").value_or(std::nullopt), "old");
    EXPECT_TRUE(state().sign_in_cancelled) << "sign-out leaves the cancel flag";

    // A store failure surfaces with both the command's prefix and the credential error's own
    // prefix.
    test.credentials->contents()->failure = platform::CredentialError{
        platform::CredentialError::Kind::StoreUnavailable, "the keyring is locked", 0};
    EXPECT_EQ(
        error_of(sign_out(state())),
        "Couldn't remove the sign-in from the keychain: Couldn't access platform secure storage: the keyring "
        "is locked");

    // An address that makes no entry has nothing to remove.
    change([](core::Settings& s) { s.serverUrl = "https://" + std::string(600, 'x'); });
    EXPECT_TRUE(sign_out(state()));
}

TEST(MarkIncluded, LeavesOutOnlyTheExcludedSourcesCharacter) {
    const auto list = sources::all_sources();
    sources::CharacterStatus status;
    status.guid = "Player-1-0A";
    status.name = "Mira";
    // character_key joins source and guid, so the exclusion names only the stats source's copy of
    // the character.
    const std::set<std::string> excluded = {core::character_key("stats", "Player-1-0A")};
    const auto stats = core::mark_included({status}, excluded, *sources::find_source(list, "stats"));
    const auto guild = core::mark_included({status}, excluded, *sources::find_source(list, "guild"));
    ASSERT_EQ(stats.size(), 1u);
    ASSERT_EQ(guild.size(), 1u);
    EXPECT_FALSE(stats[0].included);
    EXPECT_TRUE(guild[0].included);
    // The status is carried through unchanged beside the included flag.
    EXPECT_EQ(stats[0].status.name, "Mira");
}

}  // namespace
}  // namespace brondal::app
