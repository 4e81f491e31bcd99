#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/testing/temp_folder.hpp"

extern char** environ;

namespace brondal::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr const char* LOCK_NAME = "com.brondal.uploader.lock";

Expected<std::optional<InstanceLock>, std::error_code> take(const std::vector<fs::path>& folders) {
    return InstanceLock::take(folders, LOCK_NAME);
}

// Another user's process that holds the lock on `file`, making the file when it is missing, as someone
// who got there first would; it lets go when it ends with the test.
class ForeignHolder {
  public:
    explicit ForeignHolder(const fs::path& file) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(1);
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
            char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            while (::read(release_[0], &byte, 1) != 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte = 0;
        holds_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ForeignHolder(const ForeignHolder&) = delete;
    ForeignHolder& operator=(const ForeignHolder&) = delete;
    ~ForeignHolder() {
        ::close(release_[1]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool holds() const { return holds_; }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holds_ = false;
};

TEST(InstanceLock, OneHolderAtATimeAndFreeOnceItIsGone) {
    testing::TempFolder folder;
    const std::vector<fs::path> folders = {folder.path() / "runtime"};
    auto first = take(folders);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->has_value());
    // A second open of the file is another holder, as another process would be.
    auto second = take(folders);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());

    first->reset();
    auto third = take(folders);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->has_value());
}

TEST(InstanceLock, AProgramStartedMeanwhileDoesNotKeepIt) {
    testing::TempFolder folder;
    const std::vector<fs::path> folders = {folder.path()};
    auto lock = take(folders);
    ASSERT_TRUE(lock && lock->has_value());
    // A browser opened by the program outlives it. posix_spawn returns once the child has begun its exec,
    // which closes the child's copies of close-on-exec descriptors a moment later; the child's first word
    // on its output comes after that.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, started[1], STDOUT_FILENO);
    pid_t child = 0;
    char shell[] = "/bin/sh";
    char command_flag[] = "-c";
    char command[] = "echo started; exec sleep 30";
    char* argv[] = {shell, command_flag, command, nullptr};
    const int spawned = posix_spawn(&child, shell, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(started[1]);
    ASSERT_EQ(spawned, 0);
    char word[8] = {};
    const ssize_t heard = ::read(started[0], word, sizeof word);
    ::close(started[0]);
    lock->reset();
    auto again = take(folders);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_GT(heard, 0) << "the started program did not run";
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->has_value()) << "the started program holds the lock";
}

TEST(InstanceLock, ReportsAFileThatCannotBeOpened) {
    testing::TempFolder folder;
    const auto blocker = folder.write("runtime");  // a file where the folder should be
    EXPECT_FALSE(take({blocker}));
    EXPECT_FALSE(take({blocker / "below"}));
    // Never through a link: a link planted at the file's name must not point the lock elsewhere.
    fs::create_symlink(folder.path() / "elsewhere", folder.path() / LOCK_NAME);
    EXPECT_FALSE(take({folder.path()}));
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
}

// Whoever may add a file to the lock's folder may make the lock file first and hold it, so that every
// launch would end at once: the lock goes to the next folder, one that is the user's alone.
TEST(InstanceLock, TakesItOnlyInAFolderOfThisUsersAlone) {
    struct Case {
        const char* what;
        int mode;                                           // of the runtime folder; 0 when it is not there
        std::function<void(const fs::path& runtime)> then;  // what else is there
        bool in_runtime;
        bool needs_root = false;
    };
    const auto lock_file = [](int mode, uid_t owner) {
        return [=](const fs::path& runtime) {
            std::ofstream{runtime / LOCK_NAME};
            fs::permissions(runtime / LOCK_NAME, fs::perms(mode));
            ASSERT_EQ(::chown((runtime / LOCK_NAME).c_str(), owner, owner), 0);
        };
    };
    const Case cases[] = {
        {"private", 0700, {}, true},
        {"readable by others", 0755, {}, true},
        {"missing, made private", 0, {}, true},
        {"private, with the file of an earlier run", 0700, lock_file(0600, ::geteuid()), true},
        {"writable by everyone", 0777, {}, false},
        {"writable by everyone, sticky", 01777, {}, false},
        {"writable by the group", 0770, {}, false},
        {"a link to a private folder", 0,
         [](const fs::path& runtime) {
             fs::create_directory(runtime.parent_path() / "real");
             fs::permissions(runtime.parent_path() / "real", fs::perms(0700));
             fs::create_directory_symlink("real", runtime);
         },
         false},
        {"private, with a lock file that others may open", 0700, lock_file(0644, ::geteuid()), false},
        {"another user's", 0700,
         [](const fs::path& runtime) { ASSERT_EQ(::chown(runtime.c_str(), NOBODY, NOBODY), 0); }, false,
         true},
        {"private, with another user's lock file", 0700, lock_file(0600, NOBODY), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) continue;
        testing::TempFolder folder;
        const std::vector<fs::path> folders = {folder.path() / "runtime", folder.path() / "cache" / "own"};
        if (c.mode != 0) {
            fs::create_directory(folders[0]);
            fs::permissions(folders[0], fs::perms(c.mode));
        }
        if (c.then) c.then(folders[0]);

        auto lock = take(folders);
        ASSERT_TRUE(lock && lock->has_value());
        const auto used = folders[c.in_runtime ? 0 : 1];
        EXPECT_EQ(fs::symlink_status(used).type(), fs::file_type::directory);
        if (!c.in_runtime || c.mode == 0) {
            EXPECT_EQ(fs::status(used).permissions(), fs::perms(0700)) << "a folder made for the lock";
        }
        EXPECT_EQ(fs::status(used / LOCK_NAME).permissions(), fs::perms(0600));
        // The next launch finds the lock in the same place.
        auto second = take(folders);
        ASSERT_TRUE(second);
        EXPECT_FALSE(second->has_value());
    }
}

// The situation that kept the program from starting: a folder that anyone may write, where another user
// made the lock file and holds it.
TEST(InstanceLock, AnotherUsersHeldLockKeepsNoOneOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testing::TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    const std::vector<fs::path> folders = {folder.path() / "shared", folder.path() / "cache" / "own"};
    fs::create_directory(folders[0]);
    fs::permissions(folders[0], fs::perms(01777));
    const ForeignHolder holder(folders[0] / LOCK_NAME);
    ASSERT_TRUE(holder.holds());
    ASSERT_EQ(fs::status(folders[0] / LOCK_NAME).permissions(), fs::perms(0644));

    auto lock = take(folders);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->has_value());
    EXPECT_TRUE(fs::exists(folders[1] / LOCK_NAME));
}

// When no folder is the user's alone, there is no lock at all: the caller then lets the program start.
TEST(InstanceLock, NoLockWhereNoFolderIsThisUsersAlone) {
    testing::TempFolder folder;
    const auto shared = folder.folder("shared");
    fs::permissions(shared, fs::perms(0777));
    const auto lock = take({shared, "relative/own"});
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), PrivateFolderError::NotThisUsersAlone);
    EXPECT_FALSE(fs::exists(shared / LOCK_NAME)) << "nothing made there";
    EXPECT_FALSE(take({}));
}

}  // namespace
}  // namespace brondal::platform
