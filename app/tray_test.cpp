/*
 * Tests the tray against the fake desktop: the menu built at setup, and the auto-upload switch
 * with its settings file, watcher and page event. Also covered are quitting, which clicks show the
 * window, the check mark, and the tooltip's wording and refresh.
 */
#include "app/tray.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "app/testing/test_app.hpp"
#include "common/unix_time.hpp"
#include "core/state/app_state.hpp"

namespace brondal::app {
namespace {

using testing::FakeDesktop;
using testing::ProgramExit;
using testing::TestApp;

// Each test gets its own TestApp; start stores the flag before setup, so the tray is built from
// the stored value.
class TrayTest : public ::testing::Test {
  protected:
    void start(bool auto_upload) {
        core::Settings settings;
        settings.autoUpload = auto_upload;
        test.write_settings(settings);
        test.setup();
    }
    // What the desktop does when the user picks the check item: flip the mark, then report the pick.
    void pick_auto_upload() {
        // The fake flips the mark first, as the real menu does, because on_tray_menu_event reads
        // the new mark back.
        test.desktop.flip_check("auto-upload");
        on_tray_menu_event(test.app, "auto-upload");
    }
    // The watcher slot holds a value exactly while files are watched.
    bool watching() { return test.state().watcher.lock()->has_value(); }
    std::vector<FakeDesktop::Event> events() { return test.desktop.record()->events; }

    TestApp test;
};

TEST_F(TrayTest, MenuInItsOrderWithTheStoredFlag) {
    start(true);
    const auto tray = test.desktop.record()->tray;
    ASSERT_TRUE(tray);
    using Kind = TrayMenuItem::Kind;
    ASSERT_EQ(tray->menu.size(), 4u);
    // The tuples cover kind, id, text and checked; only the auto-upload item is checked, because
    // start stored true. Enabled is tested apart and is true for all four.
    const std::vector<std::tuple<Kind, std::string, std::string, bool>> expected = {
        {Kind::Item, "open", "Open uploader", false},
        {Kind::CheckItem, "auto-upload", "Upload automatically", true},
        {Kind::Separator, "", "", false},
        {Kind::Item, "quit", "Quit", false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& item = tray->menu[i];
        EXPECT_EQ(std::tie(item.kind, item.id, item.text, item.checked), expected[i]) << i;
        EXPECT_TRUE(item.enabled) << i;
    }
}

TEST_F(TrayTest, PickingTheSwitchStoresWatchesAndTellsThePage) {
    start(false);
    pick_auto_upload();
    EXPECT_TRUE(test.settings_on_disk().autoUpload);
    EXPECT_TRUE(watching());

    // A path queued before switching off must be gone afterwards, so switching off also drops
    // pending automatic uploads.
    test.state().auto_queue.lock()->add({PathKey("/a.lua")}, std::chrono::steady_clock::now());
    pick_auto_upload();
    EXPECT_FALSE(test.settings_on_disk().autoUpload);
    EXPECT_FALSE(watching());
    EXPECT_TRUE(test.state().auto_queue.lock()->paths().empty());

    // Each pick sends one event carrying the new flag as JSON: true, then false.
    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "auto-upload-changed");
    EXPECT_EQ(sent[0].payload.dump(), "true");
    EXPECT_EQ(sent[1].payload.dump(), "false");
}

TEST_F(TrayTest, AnUnwritableFileLeavesTheWatcherButTheEventFollowsMemory) {
    // Both directions run, each on its own TestApp, so the blocked write does not carry over.
    for (const bool from : {false, true}) {
        SCOPED_TRACE(from);
        TestApp fresh;
        core::Settings settings;
        settings.autoUpload = from;
        fresh.write_settings(settings);
        fresh.setup();
        // Writes are blocked only after setup, so only the toggle's write fails.
        fresh.block_settings_writes();
        fresh.desktop.flip_check("auto-upload");
        on_tray_menu_event(fresh.app, "auto-upload");

        // Memory and the check mark follow the pick, while the file and the watcher keep the old
        // flag; the single event reports memory.
        EXPECT_EQ(core::settings_snapshot(fresh.state()).autoUpload, !from);
        EXPECT_EQ(fresh.settings_on_disk().autoUpload, from);
        EXPECT_EQ(fresh.state().watcher.lock()->has_value(), from);
        EXPECT_EQ(fresh.desktop.record()->checks.at("auto-upload"), !from);
        const auto sent = fresh.desktop.record()->events;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].payload, !from);
    }
}

TEST_F(TrayTest, AFailedSendChangesNothingElse) {
    start(false);
    // A failed page event must not undo the write or the watcher restart.
    test.desktop.fail(FakeDesktop::Call::EmitEvent);
    pick_auto_upload();
    EXPECT_TRUE(test.settings_on_disk().autoUpload);
    EXPECT_TRUE(watching());
}

TEST_F(TrayTest, AnUnreadableCheckMarkDoesNothing) {
    start(false);
    // The check read fails, so the handler gets no mark and does nothing at all.
    test.desktop.fail(FakeDesktop::Call::TrayItemChecked);
    pick_auto_upload();
    EXPECT_FALSE(core::settings_snapshot(test.state()).autoUpload);
    EXPECT_TRUE(events().empty());
}

// Quit on the fake desktop throws ProgramExit instead of returning. The promise pair keeps a task
// running across the call. Release comes last, so the task ends and the destructor's join can
// finish.
TEST_F(TrayTest, QuitEndsWithZeroWhileATaskRuns) {
    start(true);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test.desktop.spawn_task([&started, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    try {
        on_tray_menu_event(test.app, "quit");
        ADD_FAILURE() << "quit returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    // Exactly one exit, with code 0.
    EXPECT_EQ(test.desktop.record()->exits, std::vector<int>{0});
    release.set_value();
}

TEST_F(TrayTest, OnlyOpenAndAReleasedLeftClickShowTheWindow) {
    start(false);
    // Setup's own window calls are cleared, so each case counts only its own.
    test.desktop.record()->window_calls.clear();
    using Event = TrayIconEvent;
    const std::vector<std::pair<Event, bool>> cases = {
        {{Event::Kind::Click, Event::Button::Left, Event::State::Up}, true},
        {{Event::Kind::Click, Event::Button::Left, Event::State::Down}, false},
        {{Event::Kind::Click, Event::Button::Right, Event::State::Up}, false},
        {{Event::Kind::Click, Event::Button::Middle, Event::State::Up}, false},
        {{Event::Kind::DoubleClick, Event::Button::Left, Event::State::Up}, false},
        {{Event::Kind::Enter, Event::Button::Left, Event::State::Up}, false},
        {{Event::Kind::Move, Event::Button::Left, Event::State::Up}, false},
        {{Event::Kind::Leave, Event::Button::Left, Event::State::Up}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        on_tray_icon_event(test.app, cases[i].first);
        // Showing the window makes three window calls on the fake; every other event makes none.
        EXPECT_EQ(test.desktop.record()->window_calls.size(), cases[i].second ? 3u : 0u) << i;
        test.desktop.record()->window_calls.clear();
    }
    // These are near-miss ids: wrong case, a trailing space, a longer id and the empty id. None
    // may show the window or quit.
    for (const std::string_view id : {"Open", "open ", "auto-upload2", ""})
        on_tray_menu_event(test.app, id);
    EXPECT_TRUE(test.desktop.record()->window_calls.empty());
    EXPECT_TRUE(test.desktop.record()->exits.empty());
}

TEST_F(TrayTest, TheCheckMarkIsSetOnlyWithATray) {
    start(false);
    set_tray_auto_upload_checked(test.app, true);
    EXPECT_TRUE(test.desktop.record()->checks.at("auto-upload"));
    // The failing call leaves the recorded mark true and does not throw.
    test.desktop.fail(FakeDesktop::Call::SetTrayItemChecked);
    set_tray_auto_upload_checked(test.app, false);
    EXPECT_TRUE(test.desktop.record()->checks.at("auto-upload"));

    TestApp without;
    // Without a window icon, setup builds no tray, so no mark is ever recorded.
    without.desktop.record()->has_icon = false;
    without.setup();
    set_tray_auto_upload_checked(without.app, true);
    EXPECT_FALSE(tray_exists(without.app));
    EXPECT_TRUE(without.desktop.record()->checks.empty());
}

TEST(TrayTooltip, WordingAtEveryEdge) {
    // Each unit is checked at its first and last second; for example, 7199 s is still 1 hour and
    // 7200 s is 2 hours. Minutes have no plural.
    const std::uint64_t now = 1'800'000'000;
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "just now"},      {59, "just now"},      {60, "1 min ago"},      {3599, "59 min ago"},
        {3600, "1 hour ago"}, {7199, "1 hour ago"},  {7200, "2 hours ago"},  {86399, "23 hours ago"},
        {86400, "1 day ago"}, {172799, "1 day ago"}, {172800, "2 days ago"}, {400 * 86400, "400 days ago"},
    };
    for (const auto& [age, relative] : cases)
        EXPECT_EQ(tray_tooltip(now - age, now), "Brondal Uploader: last upload " + relative) << age;
    // An upload 5000 s in the future reads as just now; no upload gives the bare name.
    EXPECT_EQ(tray_tooltip(now + 5000, now), "Brondal Uploader: last upload just now");
    EXPECT_EQ(tray_tooltip(std::nullopt, now), "Brondal Uploader");
}

TEST_F(TrayTest, RefreshUsesTheNewestUploadOfAnyFile) {
    start(false);
    const std::uint64_t now = seconds_since_1970();
    // The newest of the three is 150 s old, and 150 / 60 = 2, hence "2 min ago"; the 90000 s one
    // alone would read 1 day.
    ASSERT_TRUE(core::update_settings(test.state(), [&](core::Settings& settings) {
        settings.lastUploaded = {{PathKey("/a.lua"), now - 7200},
                                 {PathKey("/b.lua"), now - 150},
                                 {PathKey("/c.lua"), now - 90000}};
    }));
    refresh_tray(test.app);
    // refresh_tray only posts; run_posted plays the main thread's part.
    test.desktop.run_posted();
    EXPECT_EQ(test.desktop.record()->tooltips.back(), "Brondal Uploader: last upload 2 min ago");

    // A failed tooltip call must pass without throwing.
    test.desktop.fail(FakeDesktop::Call::SetTrayTooltip);
    refresh_tray(test.app);
    test.desktop.run_posted();
}

TEST(TrayRefresh, NothingWithoutATray) {
    TestApp test;
    test.desktop.record()->has_icon = false;
    test.setup();
    refresh_tray(test.app);
    test.desktop.run_posted();
    // With no tray, the posted update records no tooltip.
    EXPECT_TRUE(test.desktop.record()->tooltips.empty());
}

}  // namespace
}  // namespace brondal::app
