/*
 * Tests automatic upload against a fake site, a recording shell and a test state whose settings
 * point at the site with automatic upload on. Most tests fill the queue directly and call
 * auto_upload_tick at chosen times, so nothing really waits. The watcher and worker tests run real
 * threads and poll for at most 5 s. Two shells defined below make a tick throw once, or hold the
 * watcher's handler in an event while the state is destroyed.
 */
#include "core/upload/auto_upload.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <variant>

#include "core/state/task_failure.hpp"
#include "core/testing/fake_source.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/testing/stats_site.hpp"
#include "core/testing/test_state.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Queued = testing::RecordingShell::Queued;

class AutoUpload : public ::testing::Test {
  public:
    // site is declared before test_state, so it already exists when settings_for reads its
    // address.
    AutoUpload() : test_state(testing::upload_sources(), settings_for(site)) {
        testing::serve_stats_uploads(site, test_state);
        alpha = write_stats("Alpha", 2);
        beta = write_stats("Beta", 3);
    }

    static Settings settings_for(const tests::FakeSite& site) {
        Settings settings = testing::settings_for_site(site);
        settings.autoUpload = true;
        return settings;
    }

    // Each character gets a guid made of eight copies of its first letter, so Alpha and Beta
    // differ, and `fresh` as the value of new.
    std::filesystem::path write_stats(std::string_view character, int fresh) {
        return test_state.write_character_file("ACC1", "Realm", character, "Brondal_Stats.lua",
                                               "Chars = { { guid = \"Player-1-" +
                                                   std::string(8, character[0]) +
                                                   "\", new = " + std::to_string(fresh) + " } }");
    }

    AppState& state() { return test_state.state(); }

    // Puts paths straight into the queue at time `at`, without the watcher, so each test chooses
    // when they fall due.
    void queue(std::vector<std::filesystem::path> paths, Clock::time_point at) {
        std::set<PathKey> keys(paths.begin(), paths.end());
        state().auto_queue.lock()->add(std::move(keys), at);
    }

    // Copies the events under the lock, so the record is not held while the test checks them.
    std::vector<testing::RecordingShell::Event> events() { return shell.record()->events; }

    // Any sleep the upload run asks for returns at once, so ticks take no real time.
    UploadRunOptions options() {
        UploadRunOptions quick;
        quick.sleep = [](std::chrono::milliseconds) {};
        return quick;
    }

    tests::FakeSite site;
    testing::TestState test_state;
    testing::RecordingShell shell;
    std::filesystem::path alpha;
    std::filesystem::path beta;
    const Clock::time_point t0 = Clock::now();
};

TEST_F(AutoUpload, QueuesOnlyKnownFilesAndSaysWhenTheyAreDue) {
    std::set<PathKey> known = {PathKey(alpha), PathKey(beta)};
    // An error batch, and a change to an unknown file in a watched folder, queue nothing and send
    // no event.
    on_files_changed(shell, state(), known,
                     platform::WatchBatch(Unexpected(platform::WatchError{"overflow"})));
    on_files_changed(
        shell, state(), known,
        platform::WatchBatch(std::vector<std::filesystem::path>{alpha.parent_path() / "other.lua"}));
    EXPECT_TRUE(events().empty());

    // The duplicate and the unknown path are filtered out, and each batch that queues something
    // sends one event.
    on_files_changed(shell, state(), known,
                     platform::WatchBatch(std::vector<std::filesystem::path>{alpha, alpha, "/x/y.lua"}));
    on_files_changed(shell, state(), known, platform::WatchBatch(std::vector<std::filesystem::path>{alpha}));
    ASSERT_EQ(events().size(), 2u);
    ASSERT_TRUE(std::holds_alternative<Queued>(events()[0]));
    // A due time 180 s after the change, floored, gives 180, or 179 once any time has passed.
    EXPECT_GE(std::get<Queued>(events()[0]).seconds, 179);
    EXPECT_LE(std::get<Queued>(events()[0]).seconds, 180);
    EXPECT_EQ(state().auto_queue.lock()->paths(), std::set<PathKey>{PathKey(alpha)});
}

TEST_F(AutoUpload, UploadsAtTheFirstTickAtOrAfterTheDueTime) {
    queue({alpha, beta}, t0);
    // At 179 s the queue is not yet due, so no request reaches the site.
    auto_upload_tick(shell, state(), t0 + 179s, options());
    EXPECT_TRUE(site.requests().empty());
    auto_upload_tick(shell, state(), t0 + 180s, options());

    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<UploadOutcome>(sent[0]));
    const auto& outcome = std::get<UploadOutcome>(sent[0]);
    EXPECT_EQ(outcome.paths, (std::vector<std::filesystem::path>{alpha, beta}));
    EXPECT_EQ(outcome.error, std::nullopt);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->sentCharacters, 2u);
    EXPECT_EQ(site.requests().size(), 3u);
    // After a successful run the upload time is saved and the tray refreshed once, and neither the
    // queue nor the uploading set keeps a path.
    EXPECT_TRUE(settings_snapshot(state()).lastUploaded.contains(PathKey(beta)));
    EXPECT_EQ(shell.record()->tray_refreshes, 1);
    EXPECT_TRUE(state().auto_queue.lock()->paths().empty());
    EXPECT_TRUE(state().uploading.lock()->empty());
}

TEST_F(AutoUpload, DropsOrWaitsWithoutSendingAsTheStateSays) {
    // Switched off in the settings: the due files are dropped silently.
    queue({alpha}, t0);
    (void)update_settings(state(), [](Settings& settings) { settings.autoUpload = false; });
    // The queue is due at 900 s, but with automatic upload off the tick drops it.
    auto_upload_tick(shell, state(), t0 + 900s, options());
    EXPECT_TRUE(state().auto_queue.lock()->paths().empty());
    EXPECT_TRUE(events().empty());
    (void)update_settings(state(), [](Settings& settings) { settings.autoUpload = true; });

    // A deleted file leaves the event; when it was the only one, nothing happens at all.
    std::filesystem::path gone = write_stats("Gamma", 1);
    // Gamma is written and then removed, so it is queued but missing from the tick's scan.
    std::filesystem::remove(gone);
    queue({gone}, t0);
    auto_upload_tick(shell, state(), t0 + 900s, options());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(site.requests().empty());

    // A file that the upload command is sending holds the whole queue back until it is done.
    queue({alpha, gone}, t0);
    // Marks alpha as uploading, as the upload command would, so the tick at 900 s leaves both
    // paths queued.
    state().uploading.lock()->insert(PathKey(alpha));
    auto_upload_tick(shell, state(), t0 + 900s, options());
    EXPECT_EQ(state().auto_queue.lock()->paths().size(), 2u);
    state().uploading.lock()->clear();
    // Once the mark is gone the later tick uploads, and gone is left out of the outcome.
    auto_upload_tick(shell, state(), t0 + 910s, options());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(std::get<UploadOutcome>(events()[0]).paths, std::vector<std::filesystem::path>{alpha});
}

TEST_F(AutoUpload, ReportsARunOrSaveFailureAsTheOutcomeError) {
    // A 429 reply to the upload gives the busy text as the error and no result.
    site.on("POST", "/api/stats/uploads", tests::json_response(429, "{}"));
    queue({alpha}, t0);
    auto_upload_tick(shell, state(), t0 + 900s, options());
    site.on("POST", "/api/stats/uploads",
            tests::json_response(200, R"({"id":"u1","status":"processed","url":"x"})"));
    // The settings folder is a file now, so the upload time cannot be saved.
    std::filesystem::create_directories(test_state.root());
    // Writes a file at the settings folder's path, so saving the upload time fails after the site
    // has taken the upload.
    std::ofstream(state().settings_path.parent_path()) << "in the way";
    queue({alpha}, t0);
    auto_upload_tick(shell, state(), t0 + 900s, options());

    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    const auto& busy = std::get<UploadOutcome>(sent[0]);
    const auto& unsaved = std::get<UploadOutcome>(sent[1]);
    EXPECT_EQ(busy.error, "The site is busy. Try again in a minute.");
    EXPECT_EQ(busy.result, std::nullopt);
    ASSERT_TRUE(unsaved.error);
    EXPECT_TRUE(unsaved.error->starts_with("Couldn't save settings: ")) << *unsaved.error;
    EXPECT_EQ(unsaved.result, std::nullopt);
    EXPECT_TRUE(state().uploading.lock()->empty());
}

// The keychain is locked when the queue falls due: the outcome says so and nothing is sent; once it is
// unlocked, the next upload sends the files with the token it kept.
TEST_F(AutoUpload, AnUploadOnALockedKeychainSaysSoAndTheNextOneSendsTheFiles) {
    // Only reads fail with Locked, so the token written by serve_stats_uploads stays stored for
    // the second upload.
    test_state.credentials.contents()->read_failure =
        platform::CredentialError{platform::CredentialError::Kind::Locked, {}, 0};
    queue({alpha}, t0);
    auto_upload_tick(shell, state(), t0 + 900s, options());
    test_state.credentials.contents()->read_failure.reset();
    // With the token unreadable, the first tick sends no request and records no upload time.
    EXPECT_TRUE(site.requests().empty());
    EXPECT_TRUE(settings_snapshot(state()).lastUploaded.empty());
    queue({alpha}, t0);
    auto_upload_tick(shell, state(), t0 + 900s, options());

    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<UploadOutcome>(sent[0]).error,
              "The keychain is locked. Unlock it to use your sign-in.");
    EXPECT_EQ(std::get<UploadOutcome>(sent[1]).error, std::nullopt);
    EXPECT_EQ(site.requests().back().header("Authorization"), "Bearer tok");
    EXPECT_EQ(settings_snapshot(state()).lastUploaded.size(), 1u);
}

TEST_F(AutoUpload, TheWatcherQueuesWhatTheGameSavesAndStopsWhenSwitchedOff) {
    // A 100 ms debounce lets the watcher report well within the 5 s poll below.
    restart_watcher(shell, state(), 100ms);
    ASSERT_TRUE(state().watcher.lock()->has_value());
    std::ofstream(alpha) << "Chars = {}";
    // Other.lua is in the same watched folder but is not a found file, so it is not queued.
    std::ofstream(alpha.parent_path() / "Other.lua") << "x = 1";
    for (int i = 0; i < 500 && events().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Queued>(events()[0]));
    EXPECT_EQ(state().auto_queue.lock()->paths(), std::set<PathKey>{PathKey(alpha)});

    restart_watcher(shell, state(), 100ms);
    EXPECT_EQ(state().auto_queue.lock()->paths().size(), 1u) << "a restart keeps what is queued";

    (void)update_settings(state(), [](Settings& settings) { settings.autoUpload = false; });
    // Once automatic upload is off in the settings, the restart leaves no watcher and empties the
    // queue, so the write to beta sends no event within 300 ms.
    restart_watcher(shell, state(), 100ms);
    EXPECT_FALSE(state().watcher.lock()->has_value());
    EXPECT_TRUE(state().auto_queue.lock()->paths().empty());
    std::ofstream(beta) << "Chars = {}";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(AutoUpload, TheWorkerChecksAtOnceAndStopsWhenAsked) {
    // The entry fell due long ago, so the first check uploads it; with the default 10 s tick, an
    // event within the 5 s poll shows that the worker checks at once.
    queue({alpha}, t0 - 1000s);
    std::jthread worker([this](std::stop_token stop) { run_auto_upload_worker(shell, state(), stop); });
    for (int i = 0; i < 500 && events().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(events().size(), 1u);
    auto asked = Clock::now();
    worker.request_stop();
    worker.join();
    // The stop takes effect well within the 10 s tick, so the worker does not sleep out its wait.
    EXPECT_LT(Clock::now() - asked, 2s);
}

// Memory that runs out during the upload ends the tick like a failed upload: the event carries the text,
// no file stays marked and no upload time is recorded.
TEST_F(AutoUpload, ATickWhoseUploadRunsOutOfMemoryFailsLikeAFailedUpload) {
    queue({alpha}, t0);
    // The credential store throws std::bad_alloc on every call, so the upload fails before any
    // request.
    test_state.credentials.contents()->out_of_memory = true;
    auto_upload_tick(shell, state(), t0 + 180s, options());

    const auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<UploadOutcome>(sent[0]));
    EXPECT_EQ(std::get<UploadOutcome>(sent[0]),
              (UploadOutcome{{alpha}, std::nullopt, std::string(OUT_OF_MEMORY_TEXT)}));
    EXPECT_TRUE(state().uploading.lock()->empty());
    EXPECT_TRUE(settings_snapshot(state()).lastUploaded.empty());
    EXPECT_EQ(shell.record()->tray_refreshes, 1);
    EXPECT_TRUE(site.requests().empty());
}

// A shell whose first event runs out of memory: a tick that throws outside its upload.
class FirstEventThrows final : public Shell {
  public:
    Expected<void, std::string> send_auto_upload_queued(std::int64_t seconds) override {
        // exchange lets only the first call to either event throw, even across threads; later
        // calls go to the recording shell.
        if (!thrown.exchange(true)) throw std::bad_alloc();
        return recorded.send_auto_upload_queued(seconds);
    }
    Expected<void, std::string> send_auto_upload_outcome(const UploadOutcome& outcome) override {
        if (!thrown.exchange(true)) throw std::bad_alloc();
        return recorded.send_auto_upload_outcome(outcome);
    }
    void refresh_tray() override { recorded.refresh_tray(); }
    Expected<void, std::string> open_in_browser(const std::string& address) override {
        return recorded.open_in_browser(address);
    }

    // Set once the throw has happened; the test polls it from its own thread, so it is atomic.
    std::atomic<bool> thrown{false};
    testing::RecordingShell recorded;
};

TEST_F(AutoUpload, TheWorkerGoesOnAfterATickThatThrows) {
    FirstEventThrows throwing;
    // Alpha's outcome event throws, so that tick ends without recording anything.
    queue({alpha}, t0 - 1000s);
    std::jthread worker([&](std::stop_token stop) { run_auto_upload_worker(throwing, state(), stop, 10ms); });
    for (int i = 0; i < 500 && !throwing.thrown; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(throwing.thrown);
    // Queued after the throw, beta is uploaded by a later tick of the same worker.
    queue({beta}, t0 - 1000s);
    for (int i = 0; i < 500 && throwing.recorded.record()->events.empty(); ++i)
        std::this_thread::sleep_for(10ms);
    worker.request_stop();
    worker.join();
    const auto sent = throwing.recorded.record()->events;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<UploadOutcome>(sent[0]).paths, std::vector<std::filesystem::path>{beta});
    EXPECT_EQ(std::get<UploadOutcome>(sent[0]).error, std::nullopt);
}

// A shell that takes its time over an event and looks at the uploads under way meanwhile, as a shell that
// reads the state may.
class SlowShell final : public Shell {
  public:
    Expected<void, std::string> send_auto_upload_queued(std::int64_t) override {
        // exchange keeps set_value to the first event, because a promise can be set only once.
        if (!in_event.exchange(true)) entered.set_value();
        // The sleep keeps the handler inside the event while the test destroys the state.
        std::this_thread::sleep_for(300ms);
        // Reads the uploading set after the sleep, so the test sees the mark only if teardown
        // waited for the handler.
        auto uploading = state->uploading.lock();
        marks_seen.assign(uploading->begin(), uploading->end());
        return {};
    }
    Expected<void, std::string> send_auto_upload_outcome(const UploadOutcome&) override { return {}; }
    void refresh_tray() override {}
    Expected<void, std::string> open_in_browser(const std::string&) override { return {}; }

    AppState* state = nullptr;
    std::atomic<bool> in_event{false};
    std::promise<void> entered;
    std::vector<PathKey> marks_seen;
};

TEST(AutoUploadTeardown, TheWatcherStopsBeforeTheStateItsHandlerUsesGoesAway) {
    SlowShell shell;
    Settings settings;
    settings.autoUpload = true;
    // The test state is held in an optional so that reset can destroy it mid-test while the shell
    // outlives it.
    std::optional<testing::TestState> test_state(std::in_place, testing::upload_sources(), settings);
    // The file is written empty so that restart_watcher's scan finds it; the write below is the
    // change.
    const auto file = test_state->write_character_file("ACC1", "Realm", "Alpha", "Brondal_Stats.lua", "");
    shell.state = &test_state->state();
    // A mark on another path, which the handler copies out of the live state.
    test_state->state().uploading.lock()->insert(PathKey("/elsewhere/Other.lua"));
    restart_watcher(shell, test_state->state(), 20ms);

    std::ofstream(file) << "Chars = {}";
    // Waits up to 5 s for the handler to enter its 300 ms event.
    ASSERT_EQ(shell.entered.get_future().wait_for(5s), std::future_status::ready);
    // Destroying the state has to wait for the running handler, so the handler still reads the
    // mark before the state goes.
    test_state.reset();
    EXPECT_EQ(shell.marks_seen, std::vector<PathKey>{PathKey("/elsewhere/Other.lua")});
}

}  // namespace
}  // namespace brondal::core
