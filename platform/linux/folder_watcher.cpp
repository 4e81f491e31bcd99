/*
 * Follows changes in watched folders through inotify on a thread of its own, and hands each
 * changed path to the handler once that path has gone unchanged for the debounce time. The thread
 * polls the inotify descriptor and an eventfd. Events stamp paths in a pending map, and every
 * wakeup hands over the paths whose quiet time has passed. The destructor signals the eventfd,
 * joins the thread, then closes both descriptors. watch may run on other threads; the mutex guards
 * only the map from watch descriptors to folders.
 */
#include "platform/folder_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/descriptor.hpp"

namespace brondal::platform {
namespace {

// What a game's save can do to a file: write it in place, or write a new one and rename it over the old.
constexpr std::uint32_t WATCH_MASK =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;

}  // namespace

class FolderWatcher::Impl {
  public:
    Impl(int inotify_fd, int stop_fd, std::chrono::milliseconds debounce, WatchHandler handler)
        : inotify_fd_(inotify_fd), stop_fd_(stop_fd), debounce_(debounce), handler_(std::move(handler)) {
        thread_ = std::thread([this] { run(); });
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        // Any write makes the eventfd readable, which run takes as the order to return; joining
        // before closing keeps the thread from polling closed descriptors.
        std::uint64_t one = 1;
        (void)::write(stop_fd_, &one, sizeof one);
        thread_.join();
        ::close(inotify_fd_);
        ::close(stop_fd_);
    }

    Expected<void, WatchError> watch(const std::filesystem::path& folder) {
        // The lock makes adding the watch and recording its folder one step, so read_events can't
        // see the new watch descriptor before its folder is recorded.
        std::lock_guard lock(mutex_);
        int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), WATCH_MASK);
        if (wd < 0) return Unexpected(WatchError{last_error().message()});
        folders_[wd] = folder;
        return {};
    }

  private:
    using Clock = std::chrono::steady_clock;

    void run() {
        while (true) {
            // With nothing pending, poll blocks until an event. Otherwise it wakes when the
            // earliest path falls quiet: debounce 500 ms and a change 200 ms ago give 300, and an
            // overdue one gives 0.
            int timeout = -1;
            if (!pending_.empty()) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(earliest_due() - Clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            int ready = ::poll(fds, 2, timeout);
            // An interrupted poll leaves both revents at zero, so the loop only hands over paths
            // already due and polls again; any other failure is reported and ends the thread.
            if (ready < 0 && errno != EINTR) {
                handler_(Unexpected(WatchError{last_error().message()}));
                return;
            }
            // A stop request wins: paths not yet quiet are dropped.
            if (fds[1].revents != 0) return;
            if (ready > 0 && fds[0].revents != 0) read_events();
            // Runs after every wakeup, so a timeout with no new event is what releases a path.
            std::vector<std::filesystem::path> batch = take_quiet_paths(Clock::now());
            if (!batch.empty()) handler_(WatchBatch(std::move(batch)));
        }
    }

    Clock::time_point earliest_due() const {
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& [path, last_change] : pending_)
            earliest = std::min(earliest, last_change + debounce_);
        return earliest;
    }

    // Each path waits for its own quiet time, so a file that keeps changing cannot hold back the others.
    std::vector<std::filesystem::path> take_quiet_paths(Clock::time_point now) {
        std::vector<std::filesystem::path> quiet;
        for (auto entry = pending_.begin(); entry != pending_.end();) {
            if (now >= entry->second + debounce_) {
                quiet.push_back(entry->first);
                entry = pending_.erase(entry);
            } else {
                ++entry;
            }
        }
        return quiet;
    }

    void read_events() {
        // The descriptor is nonblocking, so reading repeats until read fails with EAGAIN, draining
        // every queued event before the next poll.
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
            if (got <= 0) return;
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // Each record is a header followed by len bytes of padded name; stepping past it
                // first keeps each continue below from reading it again.
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    handler_(Unexpected(WatchError{"too many changes to follow"}));
                    continue;
                }
                if (event->len == 0) continue;
                std::filesystem::path path;
                {
                    std::lock_guard lock(mutex_);
                    auto folder = folders_.find(event->wd);
                    if (folder == folders_.end()) continue;
                    path = folder->second / event->name;
                }
                pending_[std::move(path)] = Clock::now();
            }
        }
    }

    const int inotify_fd_;
    const int stop_fd_;
    const std::chrono::milliseconds debounce_;
    const WatchHandler handler_;
    std::mutex mutex_;
    std::map<int, std::filesystem::path> folders_;
    // Changed paths with the time of their latest change; only the watcher's thread touches them.
    std::map<std::filesystem::path, Clock::time_point> pending_;
    std::thread thread_;
};

Expected<FolderWatcher, WatchError> FolderWatcher::create(std::chrono::milliseconds debounce,
                                                          WatchHandler handler) {
    int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) return Unexpected(WatchError{last_error().message()});
    int stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd < 0) {
        WatchError error{last_error().message()};
        ::close(inotify_fd);
        return Unexpected(std::move(error));
    }
    // std::thread throws std::system_error when it cannot start; the Impl is then never built, its
    // destructor never runs, and the descriptors are closed here.
    try {
        return FolderWatcher(std::make_unique<Impl>(inotify_fd, stop_fd, debounce, std::move(handler)));
    } catch (const std::system_error& error) {  // the thread could not start
        ::close(inotify_fd);
        ::close(stop_fd);
        return Unexpected(WatchError{error.what()});
    }
}

FolderWatcher::FolderWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FolderWatcher::FolderWatcher(FolderWatcher&&) noexcept = default;
FolderWatcher& FolderWatcher::operator=(FolderWatcher&&) noexcept = default;
FolderWatcher::~FolderWatcher() = default;

Expected<void, WatchError> FolderWatcher::watch(const std::filesystem::path& folder) {
    return impl_->watch(folder);
}

}  // namespace brondal::platform
