/*
 * Tests the folder watcher against real files in a temporary folder. A Batches collector receives
 * each report on the watcher's thread under its mutex and wakes waiters through a condition
 * variable, so the tests wait with time limits rather than fixed sleeps. The tests check that
 * repeated writes to a file give one report after the quiet time, that subfolders are not
 * followed, that a busy file does not delay a quiet one, and that a dropped watcher reports
 * nothing.
 */
#include "platform/folder_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gathers what the watcher's thread reports.
class Batches {
  public:
    WatchHandler handler() {
        // The lambda captures this, so the Batches must outlive the watcher; each test declares it
        // before the watcher so it is destroyed after it. Errors are kept apart, so only
        // successful batches count for the waits below.
        return [this](const WatchBatch& batch) {
            std::lock_guard lock(mutex_);
            if (batch) {
                batches_.push_back(*batch);
            } else {
                errors_.push_back(batch.error().message);
            }
            // Waking on every report lets each waiter re-check its own predicate; a waiter whose
            // predicate still fails sleeps again until its limit.
            changed_.notify_all();
        };
    }
    bool wait_for_count(size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // False when the limit passes first, which the drop test relies on to show that nothing
        // came.
        return changed_.wait_for(lock, limit, [&] { return batches_.size() >= count; });
    }
    // Every reported path, batch after batch.
    std::vector<fs::path> paths() {
        std::lock_guard lock(mutex_);
        std::vector<fs::path> all;
        for (const auto& batch : batches_)
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
    bool wait_for_path(const fs::path& path, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::any_of(batches_.begin(), batches_.end(), [&](const auto& batch) {
                return std::find(batch.begin(), batch.end(), path) != batch.end();
            });
        });
    }
    std::vector<std::vector<fs::path>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<fs::path>> batches_;
    std::vector<std::string> errors_;
};

class FolderWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The subfolder exists before watching starts, so a write into it tests that subfolders
        // are not followed.
        temp_.folder(fs::path("a") / "sub");
        temp_.folder("b");
    }

    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    brondal::testing::TempFolder temp_;
    // Members initialize in declaration order, so temp_ is already made when its path is read
    // here.
    const fs::path root_ = temp_.path();
};

TEST_F(FolderWatcherTest, ReportsEachChangedFileOfTheWatchedFoldersOnceAfterTheQuietTime) {
    Batches batches;
    auto watcher = FolderWatcher::create(300ms, batches.handler());
    ASSERT_TRUE(watcher.has_value());
    ASSERT_TRUE(watcher->watch(root_ / "a").has_value());
    ASSERT_TRUE(watcher->watch(root_ / "b").has_value());

    // Timed from the earliest change: with a 300ms quiet time, no report can come sooner than
    // 300ms after it.
    auto first_write = std::chrono::steady_clock::now();
    // Five quick writes fall within one quiet period, so x.lua must be reported once, not five
    // times.
    for (int i = 0; i < 5; ++i)
        write(root_ / "a" / "x.lua", "x = " + std::to_string(i));
    write(root_ / "a" / "sub" / "deep.lua", "not watched");
    write(root_ / "b" / "y.lua.tmp", "y = 1");
    // Writing under a temporary name and renaming it into place must still report y.lua itself.
    fs::rename(root_ / "b" / "y.lua.tmp", root_ / "b" / "y.lua");

    ASSERT_TRUE(batches.wait_for_path(root_ / "a" / "x.lua"));
    ASSERT_TRUE(batches.wait_for_path(root_ / "b" / "y.lua"));
    EXPECT_GE(std::chrono::steady_clock::now() - first_write, 300ms);
    auto seen = batches.paths();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), root_ / "a" / "x.lua"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), root_ / "b" / "y.lua"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), root_ / "a" / "sub" / "deep.lua"), 0);

    // The new last batch must hold y.lua alone, showing that paths reported earlier are not
    // repeated.
    size_t reported = batches.batches().size();
    write(root_ / "b" / "y.lua", "y = 2");
    ASSERT_TRUE(batches.wait_for_count(reported + 1));
    EXPECT_EQ(batches.batches().back(), std::vector<fs::path>{root_ / "b" / "y.lua"});
}

TEST_F(FolderWatcherTest, AFileThatKeepsChangingDoesNotHoldBackAQuietOne) {
    Batches batches;
    auto watcher = FolderWatcher::create(300ms, batches.handler());
    ASSERT_TRUE(watcher.has_value());
    ASSERT_TRUE(watcher->watch(root_ / "a").has_value());

    write(root_ / "a" / "saved.lua", "x = 1");
    // Rewritten every 100ms, shorter than the 300ms quiet time, busy.log never settles; the loop
    // stops at the first batch, after at most 15 rounds (about 1.5s).
    for (int i = 0; i < 15 && batches.batches().empty(); ++i) {
        write(root_ / "a" / "busy.log", std::to_string(i));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(batches.batches().empty()) << "the quiet file was held back by the busy one";
    EXPECT_EQ(batches.batches().front(), std::vector<fs::path>{root_ / "a" / "saved.lua"});
}

TEST_F(FolderWatcherTest, RefusesAMissingFolderAndStopsWhenDropped) {
    Batches batches;
    {
        // The block ends the watcher at its closing brace; the write inside comes less than 200ms
        // before that and goes unreported, and the write after must bring nothing within 500ms.
        auto watcher = FolderWatcher::create(200ms, batches.handler());
        ASSERT_TRUE(watcher.has_value());
        // A refused folder leaves the watcher usable for the next watch call.
        EXPECT_FALSE(watcher->watch(root_ / "missing").has_value());
        ASSERT_TRUE(watcher->watch(root_ / "a").has_value());
        write(root_ / "a" / "x.lua", "x = 1");
    }
    write(root_ / "a" / "x.lua", "x = 2");
    EXPECT_FALSE(batches.wait_for_count(1, 500ms)) << "a dropped watcher reports nothing";
}

}  // namespace
}  // namespace brondal::platform
