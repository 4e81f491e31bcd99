// Meant for a ThreadSanitizer build: an upload command, the automatic-upload worker, the folder watcher
// and a browser sign-in all work on one application state at the same time.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "core/sign_in/sign_in.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/testing/fake_source.hpp"
#include "core/testing/loopback_client.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/testing/test_state.hpp"
#include "core/upload/auto_upload.hpp"
#include "core/upload/upload_command.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Five threads share one AppState. The command thread uploads files A and B five times. The worker
// thread ticks auto-upload until done is set. The game thread rewrites files C and D. The sign-in
// thread runs three sign-ins. The settings thread changes exclusions and restarts the watcher.
TEST(Concurrency, UploadWorkerWatcherAndSignInShareTheState) {
    tests::FakeSite site;
    site.on("GET", "/api/stats/sync-state", tests::json_response(200, "null"));
    // Every upload is answered as processed, which the final check on file A's last-uploaded time
    // relies on.
    site.on("POST", "/api/stats/uploads",
            tests::json_response(200, R"({"id":"u","status":"processed","url":"x"})"));
    site.on("POST", "/api/uploader/token",
            tests::json_response(200, R"({"access_token":"t2","battletag":"B#1"})"));
    Settings settings;
    settings.serverUrl = site.url();
    settings.autoUpload = true;
    testing::TestState test_state(testing::upload_sources(), settings);
    AppState& state = test_state.state();
    (void)test_state.credentials.write(*sign_in_entry(site.url()), "tok");
    std::vector<std::filesystem::path> files;
    // Four character files A to D are written, each with its own GUID made of eight copies of its
    // letter.
    for (char name : std::string("ABCD")) {
        files.push_back(test_state.write_character_file(
            "ACC1", "Realm", std::string(1, name), "Brondal_Stats.lua",
            "Chars = { { guid = \"Player-1-" + std::string(8, name) + "\", new = 1 } }"));
    }
    testing::RecordingShell shell;
    // The watcher runs from the start, so its reactions to the game thread's writes race with the
    // other threads.
    restart_watcher(shell, state, 20ms);
    UploadRunOptions options;
    // Retry waits cost no time, so the threads keep overlapping.
    options.sleep = [](std::chrono::milliseconds) {};

    std::atomic<bool> done{false};
    std::thread command([&] {
        for (int i = 0; i < 5; ++i)
            (void)upload_selected(shell, state, {files[0], files[1]}, options);
    });
    std::thread worker([&] {
        // The worker keeps ticking until the main thread has joined the others and set done.
        while (!done) {
            auto_upload_tick(shell, state, Clock::now() + 1000s, options);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread game([&] {
        for (int i = 0; i < 20; ++i) {
            // The writes alternate between file C (even i) and file D (odd i): twenty writes, each
            // with a new value of new.
            std::ofstream(files[2 + i % 2])
                << "Chars = { { guid = \"Player-1-CCCCCCCC\", new = " << i << " } }";
            std::this_thread::sleep_for(5ms);
        }
    });
    std::thread sign_in([&] {
        for (int i = 0; i < 3; ++i) {
            auto address = sign_in_start(shell, state);
            if (!address) continue;
            // The port is read only after sign_in_start gave an address, when a pending sign-in
            // exists.
            std::uint16_t port = state.pending_sign_in.lock()->value().port;
            // sign_in_finish runs on its own thread, so this thread can act as the browser or
            // cancel while it waits.
            auto finish = std::async(std::launch::async, [&] {
                return sign_in_finish(state, {10s, 5ms, 1s});
            });
            // On the second round it cancels without any request. The other rounds send a request
            // that isn't the sign-in reply, read until the connection closes, and then cancel.
            if (i == 1) {
                state.sign_in_cancelled.exchange(true);
            } else {
                testing::LoopbackClient browser(port);
                browser.send(testing::request_head("GET /favicon.ico HTTP/1.1"));
                (void)browser.read_until_closed();
                state.sign_in_cancelled.exchange(true);
            }
            (void)finish.get();
        }
    });
    std::thread settings_changes([&] {
        for (int i = 0; i < 5; ++i) {
            (void)update_settings(
                state, [&](Settings& s) { s.excludedCharacters.insert("stats:x" + std::to_string(i)); });
            restart_watcher(shell, state, 20ms);
        }
    });

    command.join();
    game.join();
    sign_in.join();
    settings_changes.join();
    // The worker gets time to handle the watcher's last events before it stops.
    std::this_thread::sleep_for(100ms);
    done = true;
    worker.join();
    // One more tick, after the worker has stopped, handles anything queued late, so the queue
    // checks below see a settled state.
    auto_upload_tick(shell, state, Clock::now() + 1000s, options);

    EXPECT_TRUE(state.uploading.lock()->empty());
    EXPECT_TRUE(state.auto_queue.lock()->paths().empty());
    EXPECT_TRUE(settings_snapshot(state).lastUploaded.contains(PathKey(files[0])));
    // The watcher is cleared while the state it works on still exists.
    state.watcher.lock()->reset();
}

}  // namespace
}  // namespace brondal::core
