/*
 * Tests closing to the tray, the one-time notice, a second launch and showing the main window.
 * They use a fake desktop that records window calls and notifications and can be told to fail
 * chosen calls.
 */
#include "app/window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/testing/test_app.hpp"
#include "core/state/app_state.hpp"

namespace brondal::app {
namespace {

using testing::FakeDesktop;
using testing::TestApp;

// The calls show_main_window makes, in order.
const std::vector<std::string> SHOWN = {"unminimize main", "show main", "focus main"};
const std::pair<std::string, std::string> NOTICE = {std::string(TRAY_NOTICE_TITLE),
                                                    std::string(TRAY_NOTICE_BODY)};

// A running program whose window was shown at start.
class WindowTest : public ::testing::Test {
  protected:
    // Writes the settings before setup so the app reads them at start. The recorded window calls
    // are then cleared so each test sees only the calls it caused.
    void start(bool auto_upload, bool icon = true, bool notice_shown = false) {
        core::Settings settings;
        settings.autoUpload = auto_upload;
        settings.trayNoticeShown = notice_shown;
        test.write_settings(settings);
        test.desktop.record()->has_icon = icon;
        test.setup();
        test.desktop.record()->window_calls.clear();
    }
    CloseDecision close() { return on_window_event(test.app, "main", WindowEvent::CloseRequested); }
    std::vector<std::string> window_calls() { return test.desktop.record()->window_calls; }
    std::vector<std::pair<std::string, std::string>> notifications() {
        return test.desktop.record()->notifications;
    }

    TestApp test;
};

TEST_F(WindowTest, CloseGoesAheadWithoutAutomaticUploadOrWithoutTray) {
    // Each pair lacks automatic upload, a tray icon or both.
    for (const auto& [auto_upload, icon] :
         {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
        SCOPED_TRACE(std::to_string(auto_upload) + std::to_string(icon));
        // A fresh TestApp for each pair, because settings are written before setup and the
        // fixture's app is set up once.
        TestApp fresh;
        core::Settings settings;
        settings.autoUpload = auto_upload;
        fresh.write_settings(settings);
        fresh.desktop.record()->has_icon = icon;
        fresh.setup();
        fresh.desktop.record()->window_calls.clear();
        EXPECT_EQ(on_window_event(fresh.app, "main", WindowEvent::CloseRequested), CloseDecision::Close);
        EXPECT_TRUE(fresh.desktop.record()->window_calls.empty());
        EXPECT_TRUE(fresh.desktop.record()->notifications.empty());
    }
}

// The first close hides the window and notifies. The second only hides, because the flag is now
// set.
TEST_F(WindowTest, CloseHidesToTheTrayAndTellsOncePerSettingsFile) {
    start(true);
    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_EQ(window_calls(), std::vector<std::string>{"hide main"});
    EXPECT_EQ(notifications(), (std::vector{NOTICE}));
    EXPECT_TRUE(test.settings_on_disk().trayNoticeShown);

    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_EQ(notifications().size(), 1u);

    // Opening from the tray menu brings the window back with the same three calls as
    // show_main_window.
    on_tray_menu_event(test.app, "open");
    EXPECT_EQ(window_calls(), (std::vector<std::string>{"hide main", "hide main", "unminimize main",
                                                        "show main", "focus main"}));
}

TEST_F(WindowTest, NoNoticeOnceTheFileSaysItWasShown) {
    start(true, true, true);
    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_TRUE(notifications().empty());
}

// A failing notification still stores the flag on disk.
TEST_F(WindowTest, AFailedNotificationStillStoresTheFlag) {
    start(true);
    test.desktop.fail(FakeDesktop::Call::Notify);
    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_EQ(window_calls(), std::vector<std::string>{"hide main"});
    EXPECT_TRUE(test.settings_on_disk().trayNoticeShown);
}

// With writes blocked, the flag is set in memory but not on disk. So the notice comes once in this
// run and again after a restart.
TEST_F(WindowTest, AFailedWriteShowsTheNoticeOnlyOnceInThisRun) {
    start(true);
    test.block_settings_writes();
    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_EQ(notifications().size(), 1u);
    EXPECT_TRUE(core::settings_snapshot(test.state()).trayNoticeShown);
    EXPECT_FALSE(test.settings_on_disk().trayNoticeShown);
}

// A failing hide still returns KeepOpen and still sends the notice.
TEST_F(WindowTest, AFailedHideStillKeepsTheWindow) {
    start(true);
    test.desktop.fail(FakeDesktop::Call::HideWindow);
    EXPECT_EQ(close(), CloseDecision::KeepOpen);
    EXPECT_EQ(notifications().size(), 1u);
}

TEST_F(WindowTest, OtherWindowEventsChangeNothing) {
    start(true);
    EXPECT_EQ(on_window_event(test.app, "main", WindowEvent::Other), CloseDecision::Close);
    EXPECT_TRUE(window_calls().empty());
    EXPECT_TRUE(notifications().empty());
}

// A start with "--hidden" makes no window calls. A second launch must still show the window.
TEST(SecondInstance, ShowsTheWindowAlsoAfterAHiddenStart) {
    TestApp test;
    core::Settings settings;
    settings.autoUpload = true;
    test.write_settings(settings);
    test.desktop.record()->arguments = {"--hidden"};
    test.setup();
    EXPECT_TRUE(test.desktop.record()->window_calls.empty());
    on_second_instance(test.app);
    EXPECT_EQ(test.desktop.record()->window_calls, SHOWN);
}

// Failing unminimize and show calls don't stop the focus call.
TEST(ShowMainWindow, EveryStepIsTriedWhateverFails) {
    TestApp test;
    test.desktop.fail(FakeDesktop::Call::UnminimizeWindow);
    test.desktop.fail(FakeDesktop::Call::ShowWindow);
    show_main_window(test.app);
    EXPECT_EQ(test.desktop.record()->window_calls, std::vector<std::string>{"focus main"});

    // The record isn't cleared, so an unchanged list shows that no call was recorded while the
    // window doesn't exist.
    test.desktop.record()->window_exists = false;
    show_main_window(test.app);
    EXPECT_EQ(test.desktop.record()->window_calls, std::vector<std::string>{"focus main"});
}

}  // namespace
}  // namespace brondal::app
