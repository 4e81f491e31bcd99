#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/testing/temp_folder.hpp"

extern char** environ;

namespace brondal::platform {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceItIsGone) {
    testing::TempFolder folder;
    const auto file = folder.path() / "runtime" / "com.brondal.uploader.lock";
    auto first = InstanceLock::take(file);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->has_value());
    // A second open of the file is another holder, as another process would be.
    auto second = InstanceLock::take(file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());

    first->reset();
    auto third = InstanceLock::take(file);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->has_value());
}

TEST(InstanceLock, AProgramStartedMeanwhileDoesNotKeepIt) {
    testing::TempFolder folder;
    const auto file = folder.path() / "com.brondal.uploader.lock";
    auto lock = InstanceLock::take(file);
    ASSERT_TRUE(lock && lock->has_value());
    // A browser opened by the program outlives it.
    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    lock->reset();
    auto again = InstanceLock::take(file);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has_value()) << "the started program holds the lock";
}

TEST(InstanceLock, ReportsAFileThatCannotBeOpened) {
    testing::TempFolder folder;
    const auto blocker = folder.write("runtime");  // a file where the folder should be
    EXPECT_FALSE(InstanceLock::take(blocker / "com.brondal.uploader.lock"));
    // Never through a link: another user's link in a shared folder must not point the lock elsewhere.
    std::filesystem::create_symlink(folder.path() / "elsewhere", folder.path() / "linked.lock");
    EXPECT_FALSE(InstanceLock::take(folder.path() / "linked.lock"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
}

}  // namespace
}  // namespace brondal::platform
