// The automatic upload from the game's save to the site: the real watcher sees the files the game
// rewrites, the worker's check uploads them with the real sources, and the page hears how it went.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/auto_queue.hpp"
#include "core/testing/recording_shell.hpp"
#include "core/upload/auto_upload.hpp"
#include "platform/testing/temp_folder.hpp"
#include "tests/e2e_world.hpp"

namespace brondal::tests {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t LATER_SESSION = 1797370000;

// The two ways a game may save: the old file kept as a backup and a new one written, or a new file
// written aside and renamed over the old one.
void save_with_backup(const fs::path& path, std::string_view text) {
    fs::rename(path, fs::path(path) += ".bak");
    testing::write_file(path, text);
}
void save_by_rename(const fs::path& path, std::string_view text) {
    fs::path aside = fs::path(path) += ".tmp";
    testing::write_file(aside, text);
    fs::rename(aside, path);
}

TEST(AutoUploadEndToEnd, UploadsWhatTheGameSavedOnceTheQueueIsDue) {
    // The watcher calls the shell until the world is gone, so the shell outlives it.
    core::testing::RecordingShell shell;
    World world(true);
    serve_sync_states(world.site);
    (void)world.state().credentials.write(*core::sign_in_entry(world.site.url() + "/"), TOKEN);
    for (std::string path : {"/api/guild/uploads", "/api/uploads"}) {
        world.site.on(
            "POST", path,
            json_response(200, R"({"id":"a","status":"processed","url":")" + world.site.url() + "\"}"));
    }
    core::restart_watcher(shell, world.state(), 50ms);
    ASSERT_TRUE(world.state().watcher.lock()->has_value());

    const GameTree& tree = world.tree;
    std::string stats = testing::read_file(tree.aldric);
    const std::string later = "\t\t{\n\t\t\t[\"startTime\"] = " + std::to_string(LATER_SESSION) +
                              ",\n\t\t\t[\"endTime\"] = 1797371000,\n\t\t}, -- [3]\n";
    stats.insert(stats.find("\t},\n\t[\"segments\"]"), later);
    save_with_backup(tree.aldric, stats);
    save_by_rename(tree.guild, testing::read_file(tree.guild));
    testing::write_file(tree.retail_account / "SavedVariables" / "Blizzard_Console.lua",
                        "ConsoleDB = { x = 1 }\n");

    auto queued = [&] { return world.state().auto_queue.lock()->paths(); };
    const std::set<PathKey> expected{PathKey(tree.aldric), PathKey(tree.guild)};
    for (int i = 0; i < 300 && queued() != expected; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(queued(), expected);
    {
        auto events = shell.record()->events;
        ASSERT_FALSE(events.empty());
        using Queued = core::testing::RecordingShell::Queued;
        ASSERT_TRUE(std::holds_alternative<Queued>(events.back()));
        // Whole seconds, rounded down from a moment just after the change.
        const std::int64_t seconds = std::get<Queued>(events.back()).seconds;
        EXPECT_TRUE(seconds == 179 || seconds == 180) << seconds;
    }

    const size_t before = world.site.requests().size();
    core::UploadRunOptions options;
    options.sleep = [](std::chrono::milliseconds) {};
    core::auto_upload_tick(shell, world.state(), std::chrono::steady_clock::now() + core::AUTO_UPLOAD_QUIET,
                           options);

    auto requests = world.site.requests();
    std::vector<std::string> sent;
    json stats_body;
    for (size_t i = before; i < requests.size(); ++i) {
        sent.push_back(requests[i].method + " " + requests[i].path);
        if (requests[i].path == "/api/uploads") stats_body = json::parse(requests[i].body, nullptr, false);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /api/guild/sync-state", "POST /api/guild/uploads",
                                              "GET /api/sync-state", "POST /api/uploads"}));
    std::vector<json> starts;
    for (const auto& session : stats_body["characters"][0]["sessions"])
        starts.push_back(session["startTime"]);
    EXPECT_EQ(starts, (std::vector<json>{NEW_SESSION, LATER_SESSION}));

    auto events = shell.record()->events;
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(std::holds_alternative<core::UploadOutcome>(events.back()));
    const auto& outcome = std::get<core::UploadOutcome>(events.back());
    EXPECT_EQ(outcome.paths, (std::vector<fs::path>{tree.guild, tree.aldric}));
    EXPECT_EQ(outcome.error, std::nullopt) << *outcome.error;
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->paths, (std::vector<fs::path>{tree.guild, tree.aldric}));
    EXPECT_TRUE(queued().empty());
    json saved = json::parse(testing::read_file(world.state().settings_path), nullptr, false);
    EXPECT_EQ(saved["lastUploaded"].size(), 2u) << saved.dump();
}

}  // namespace
}  // namespace brondal::tests
