/*
 * Drives setup_app through a TestApp on a FakeDesktop and checks what it leaves behind. The checks
 * cover window calls, whether a tray was built, the tooltips posted, the settings loaded and what
 * was written or set aside on disk. They also confirm that the background tray refresh keeps
 * running.
 */
#include "app/setup.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/testing/test_app.hpp"
#include "core/state/app_state.hpp"
#include "platform/testing/ordinary_user.hpp"

namespace brondal::app {
namespace {

using testing::FakeDesktop;
using testing::TestApp;

// The window calls recorded, in order, when setup shows the main window.
const std::vector<std::string> SHOWN = {"unminimize main", "show main", "focus main"};

TEST(Setup, HiddenStartNeedsTheExactArgumentAutomaticUploadAndATray) {
    struct Case {
        std::vector<std::string> arguments;
        bool auto_upload;
        bool icon;
        bool hidden;
    };
    // Each case changes one condition from the first. The argument must match exactly, so a
    // different case, a trailing space, a value or a single dash all show the window.
    const std::vector<Case> cases = {
        {{"--hidden"}, true, true, true},
        {{"--verbose", "--hidden", "x"}, true, true, true},
        {{"--hidden"}, false, true, false},
        {{"--hidden"}, true, false, false},
        {{"--Hidden"}, true, true, false},
        {{"--hidden "}, true, true, false},
        {{"--hidden=1"}, true, true, false},
        {{"-hidden"}, true, true, false},
        {{}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + (c.auto_upload ? " auto" : "") +
                     (c.icon ? " icon" : ""));
        TestApp test;
        core::Settings settings;
        settings.autoUpload = c.auto_upload;
        test.write_settings(settings);
        // record() returns a locked guard, so each of these statements takes and releases the
        // lock.
        test.desktop.record()->arguments = c.arguments;
        test.desktop.record()->has_icon = c.icon;
        test.setup();
        EXPECT_EQ(test.desktop.record()->window_calls, c.hidden ? std::vector<std::string>{} : SHOWN);
    }
}

// At login the panel may come up after the program: a hidden start waits a moment for a tray host before it
// shows the window, and stays hidden when one came.
TEST(Setup, AHiddenStartWaitsForATrayHostBeforeItShowsTheWindow) {
    struct Case {
        const char* name;
        bool host_at_start;
        bool host_after_the_wait;
        bool shown_at_start;
        bool shown_after_the_wait;
    };
    // The last case has a host at start, so no wait is scheduled and the host leaving later
    // changes nothing.
    const Case cases[] = {
        {"a host from the start", true, true, false, false},
        {"a host that comes during the wait", false, true, false, false},
        {"no host at all", false, false, false, true},
        {"a host that left during the wait", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp test;
        core::Settings settings;
        settings.autoUpload = true;
        test.write_settings(settings);
        test.desktop.record()->arguments = {"--hidden"};
        test.desktop.record()->tray_host = c.host_at_start;
        test.options.tray_host_wait = std::chrono::milliseconds(1234);
        test.setup();
        EXPECT_EQ(test.desktop.record()->window_calls, c.shown_at_start ? SHOWN : std::vector<std::string>{});
        // A delayed check of 1234 ms is scheduled only when no host was there at start.
        EXPECT_EQ(test.desktop.delayed(), c.host_at_start ? std::vector<std::chrono::milliseconds>{}
                                                          : std::vector{std::chrono::milliseconds(1234)});
        // The host state set here is what the delayed check sees when run_delayed runs it.
        test.desktop.record()->tray_host = c.host_after_the_wait;
        test.desktop.run_delayed();
        EXPECT_EQ(test.desktop.record()->window_calls,
                  c.shown_after_the_wait ? SHOWN : std::vector<std::string>{});
    }
}

TEST(Setup, TheTooltipIsSetWhileNoTrayHostShowsTheIcon) {
    TestApp test;
    test.desktop.record()->tray_host = false;
    core::Settings settings;
    // A recorded upload time makes the tooltip name the last upload.
    settings.lastUploaded[PathKey(std::filesystem::path("/wow/a.lua"))] = 1;
    test.write_settings(settings);
    test.setup();
    // Tooltip changes arrive as posted work, so they appear only after run_posted; one is set even
    // though no host shows the icon.
    test.desktop.run_posted();
    ASSERT_FALSE(test.desktop.record()->tooltips.empty());
    EXPECT_TRUE(test.desktop.record()->tooltips.back().starts_with("Brondal Uploader: last upload "));
}

TEST(Setup, AFailedTrayIsOneLineOnStandardErrorAndTheWindowShows) {
    TestApp test;
    core::Settings settings;
    settings.autoUpload = true;
    test.write_settings(settings);
    test.desktop.record()->arguments = {"--hidden"};
    // CreateTray fails with this text, which reaches standard error behind the prefix setup adds.
    test.desktop.fail(FakeDesktop::Call::CreateTray, "no status notifier host");
    ::testing::internal::CaptureStderr();
    test.setup();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no tray icon: no status notifier host\n");
    EXPECT_FALSE(test.desktop.record()->tray);
    EXPECT_EQ(test.desktop.record()->window_calls, SHOWN);
}

TEST(Setup, WithoutTheIconThereIsNoTrayAndNothingIsReported) {
    TestApp test;
    // Without a window icon no tray is created, and unlike a failed build nothing is written to
    // standard error.
    test.desktop.record()->has_icon = false;
    ::testing::internal::CaptureStderr();
    test.setup();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(test.desktop.record()->tray);
}

TEST(Setup, StartsFromTheDefaultsWithoutWritingAndSetsTheTooltip) {
    TestApp test;
    test.setup();
    EXPECT_EQ(test.state().settings_path, test.settings_path());
    EXPECT_EQ(core::settings_snapshot(test.state()), core::Settings{});
    // Loading the defaults must not create the settings file; only a later save writes it.
    EXPECT_FALSE(std::filesystem::exists(test.settings_path()));
    // Automatic upload is off by default, so no watcher runs.
    EXPECT_FALSE(test.state().watcher.lock()->has_value());

    // The tray is built with the plain name as its tooltip, and the posted refresh sets the same
    // text while there is no upload yet.
    const auto tray = test.desktop.record()->tray;
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "main");
    EXPECT_EQ(tray->tooltip, "Brondal Uploader");
    test.desktop.run_posted();
    EXPECT_FALSE(test.desktop.record()->tooltips.empty());
    EXPECT_EQ(test.desktop.record()->tooltips.back(), "Brondal Uploader");
}

// An update keeps the program it replaced beside the new one until the new one has started.
TEST(Setup, RemovesTheProgramThatAnUpdateReplaced) {
    TestApp test;
    // The replaced program sits beside the new one under a dotted name ending in .previous; setup
    // removes it and leaves the new one as it was.
    const auto executable = brondal::testing::write_file(test.root() / "bin" / "brondal-uploader", "new");
    const auto previous =
        brondal::testing::write_file(test.root() / "bin" / ".brondal-uploader.previous", "old");
    test.desktop.record()->executable = executable;
    test.setup();
    EXPECT_FALSE(std::filesystem::exists(previous));
    EXPECT_EQ(brondal::testing::read_file(executable), "new");
}

TEST(Setup, AnUnreadableFileGivesTheDefaultsAndStaysAsItIs) {
    TestApp test;
    std::filesystem::create_directories(test.settings_path().parent_path());
    // A truncated document: the defaults load and the file keeps its bytes.
    std::ofstream(test.settings_path()) << "{\"autoUpload\": tru";
    test.setup();
    EXPECT_EQ(core::settings_snapshot(test.state()), core::Settings{});
    EXPECT_EQ(brondal::testing::read_file(test.settings_path()), "{\"autoUpload\": tru");
}

// A refused file loads the defaults and stays until the first save, which moves it aside, beside what an
// earlier one left, rather than destroying what the user had; a file that loads, an empty one and none at
// all are replaced as always.
TEST(Setup, TheFirstSaveSetsARejectedFileAside) {
    namespace fs = std::filesystem;
    // Valid settings, reused to build several damaged cases.
    const std::string valid = R"({"serverUrl": "https://mine.test", "extraFolders": ["/games"]})";
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> plant;
        bool set_aside;
        // Set only for the unreadable file, which runs setup under OrdinaryUserFileRights.
        bool read_as_ordinary_user = false;
    };
    // Makes a planter that writes the given bytes in binary mode, so they reach the file
    // unchanged.
    const auto text = [](std::string bytes) {
        return [bytes](const fs::path& file) { std::ofstream(file, std::ios::binary) << bytes; };
    };
    const Case cases[] = {
        {"a missing comma", text(R"({"serverUrl": "https://mine.test" "autoUpload": true})"), true},
        {"a stray byte", text(valid + "x"), true},
        {"a byte-order mark", text("\xEF\xBB\xBF" + valid), true},
        {"a truncation", text(valid.substr(0, valid.size() / 2)), true},
        {"a flag written as a string", text(R"({"autoUpload": "true", "extraFolders": ["/games"]})"), true},
        {"a negative upload time", text(R"({"lastUploaded": {"/games/Stats.lua": -1}})"), true},
        {"bytes that are not UTF-8", text("{\"serverUrl\": \"\xff\"}"), true},
        {"a folder in its place", [](const fs::path& file) { fs::create_directories(file / "kept"); }, true},
        {"a file this user can't read",
         [&](const fs::path& file) {
             text(valid)(file);
             fs::permissions(file, fs::perms::none);
         },
         true, true},
        {"no file", [](const fs::path&) {}, false},
        {"an empty file", text(""), false},
        {"a file that loads", text(valid), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp test;
        const fs::path file = test.settings_path();
        // The .bad name already holds an older set-aside file, so the refused file must go to
        // .bad.1.
        const fs::path kept = file.string() + ".bad";
        fs::create_directories(file.parent_path());
        std::ofstream(kept) << "an older one";
        c.plant(file);
        struct stat planted {};
        // Records the planted file's inode, or that there is none, so the test can later show that
        // the same file was moved rather than copied.
        const bool exists = ::lstat(file.c_str(), &planted) == 0;
        if (c.read_as_ordinary_user) {
            // Only the file's own rights stand in the way.
            fs::permissions(test.root(), fs::perms(0755));
            // The guard applies only while setup runs.
            const brondal::testing::OrdinaryUserFileRights ordinary;
            test.setup();
        } else {
            test.setup();
        }
        if (c.set_aside) {
            EXPECT_EQ(core::settings_snapshot(test.state()), core::Settings{});
            struct stat untouched {};
            ASSERT_EQ(::lstat(file.c_str(), &untouched), 0) << "loading leaves the file where it is";
            // The same inode after setup shows that loading neither rewrote nor moved the refused
            // file.
            EXPECT_EQ(untouched.st_ino, planted.st_ino);
        }

        // Two saves: the first sets the refused file aside and writes, and the second must not set
        // aside what the first wrote.
        ASSERT_TRUE(core::update_settings(test.state(), [](core::Settings& s) { s.autoUpload = true; }));
        ASSERT_TRUE(core::update_settings(test.state(), [](core::Settings& s) { s.trayNoticeShown = true; }));
        EXPECT_TRUE(test.settings_on_disk().autoUpload);
        EXPECT_TRUE(test.settings_on_disk().trayNoticeShown);
        EXPECT_EQ(brondal::testing::read_file(kept), "an older one") << "what was set aside before stays";
        // The next free name after the older .bad file.
        const fs::path kept_next = kept.string() + ".1";
        struct stat aside {};
        if (c.set_aside) {
            ASSERT_TRUE(exists);
            ASSERT_EQ(::lstat(kept_next.c_str(), &aside), 0);
            EXPECT_EQ(aside.st_ino, planted.st_ino)
                << "the very file is kept, and only the first save moved it";
        } else {
            // symlink_status is used so that even a dangling link at that name counts as present.
            EXPECT_FALSE(fs::exists(fs::symlink_status(kept_next)));
        }
    }
}

TEST(Setup, LoadsTheStoredSettingsAndWatchesWhenAutomaticUploadIsOn) {
    TestApp test;
    core::Settings settings;
    settings.autoUpload = true;
    settings.serverUrl = "https://example.test";
    test.write_settings(settings);
    test.setup();
    EXPECT_EQ(core::settings_snapshot(test.state()), settings);
    // With automatic upload on, the watcher runs and the tray's check item is marked.
    EXPECT_TRUE(test.state().watcher.lock()->has_value());
    EXPECT_TRUE(test.desktop.record()->checks.at("auto-upload"));
}

TEST(Setup, FailsWhenThereIsNoFolderForApplicationData) {
    TestApp test;
    test.options.app_data_folder = [] { return std::optional<std::filesystem::path>(); };
    const auto done = setup_app(test.app, test.options);
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().empty());
    // Setup stops before it reaches the desktop, so there are no window calls and no tray.
    EXPECT_TRUE(test.desktop.record()->window_calls.empty());
    EXPECT_FALSE(test.desktop.record()->tray);
}

TEST(Setup, TheTrayRefreshKeepsTicking) {
    TestApp test;
    // A one-millisecond interval makes ticks frequent enough to see several within the loop.
    test.options.tray_refresh_interval = std::chrono::milliseconds(1);
    test.setup();
    // The refresh task's ticks arrive as posted tooltip changes; the setup step's own refresh is one.
    std::size_t seen = 0;
    // Runs posted work until four tooltips have arrived, polling for up to 20000 rounds with a
    // sleep of at least a millisecond each.
    for (int round = 0; round < 20000 && seen < 4; ++round) {
        test.desktop.run_posted();
        seen = test.desktop.record()->tooltips.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(seen, 4u);
}

}  // namespace
}  // namespace brondal::app
