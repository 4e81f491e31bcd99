#pragma once

// Another account of this user's group, for tests of what such an account can do to the user's files: a
// process of the user "nobody" in this process's group, so that a file's group bits decide for it as they
// would for a second account of that group. It tries to open one file for writing and, where the system
// lets it, writes over the file's start when told: what an account racing a check and the use of the
// checked bytes would do.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brondal::testing {

class OtherAccountWriter {
  public:
    enum class Opens {
        WhenTold,           // at the first `tell()`
        AsSoonAsItAppears,  // at once if the file is there, else the moment it is made or renamed there
    };

    // None where this process may not become another user (it is not root).
    static std::unique_ptr<OtherAccountWriter> start(const std::filesystem::path& file, Opens when,
                                                     std::string_view bytes) {
        if (::geteuid() != 0) return nullptr;
        return std::unique_ptr<OtherAccountWriter>(new OtherAccountWriter(file, when, bytes));
    }

    ~OtherAccountWriter() {
        ::close(to_child_);
        ::close(from_child_);
        if (child_ <= 0) return;
        // It may wait for a file that never came.
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    OtherAccountWriter(const OtherAccountWriter&) = delete;
    OtherAccountWriter& operator=(const OtherAccountWriter&) = delete;

    // Lets it take its next step: the open when it waits to be told, then the write.
    void tell() const { (void)!::write(to_child_, "x", 1); }

    // Its next step's outcome, once it has taken it: "opened", "wrote", or "refused: " or "write failed: "
    // with the system's reason; "gone" when it ended without one.
    std::string report() const {
        int answer[2] = {};
        std::size_t got = 0;
        while (got < sizeof answer) {
            const ssize_t n = ::read(from_child_, reinterpret_cast<char*>(answer) + got, sizeof answer - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return "gone";
            got += static_cast<std::size_t>(n);
        }
        const auto [step, error] = answer;
        if (error == 0) return step == OPEN ? "opened" : "wrote";
        return std::string(step == OPEN ? "refused: " : "write failed: ") + std::strerror(error);
    }

  private:
    static constexpr int OPEN = 1;
    static constexpr int WRITE = 2;
    static constexpr uid_t NOBODY_USER = 65534;

    OtherAccountWriter(const std::filesystem::path& file, Opens when, std::string_view bytes) {
        const std::string path = file.string();
        const std::string folder = file.parent_path().string();
        int down[2] = {-1, -1};
        int up[2] = {-1, -1};
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) return;
        // A failed fork leaves no child; its report is then "gone".
        child_ = ::fork();
        if (child_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            run(path.c_str(), folder.c_str(), when, bytes, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
    }

    // The child's whole life: only calls that are safe after a fork of a process with threads.
    [[noreturn]] static void run(const char* path, const char* folder, Opens when, std::string_view bytes,
                                 int told, int answers) {
        const auto answer = [answers](int step, int error) {
            const int message[2] = {step, error};
            (void)!::write(answers, message, sizeof message);
        };
        const auto wait_to_be_told = [told] {
            char byte = 0;
            while (::read(told, &byte, 1) < 0 && errno == EINTR) {
            }
        };
        if (::setgroups(0, nullptr) != 0 || ::setuid(NOBODY_USER) != 0) ::_exit(2);
        int fd = -1;
        if (when == Opens::WhenTold) {
            wait_to_be_told();
            fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (watch < 0 || ::inotify_add_watch(watch, folder, IN_CREATE | IN_MOVED_TO) < 0) ::_exit(2);
            alignas(inotify_event) char events[4096];
            while ((fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC)) < 0 && errno == ENOENT) {
                if (::read(watch, events, sizeof events) < 0 && errno != EINTR) ::_exit(2);
            }
        }
        answer(OPEN, fd < 0 ? errno : 0);
        if (fd >= 0) {
            wait_to_be_told();
            const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
            answer(WRITE, written == static_cast<ssize_t>(bytes.size()) ? 0 : (written < 0 ? errno : EIO));
        }
        wait_to_be_told();
        ::_exit(0);
    }

    pid_t child_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

}  // namespace brondal::testing
