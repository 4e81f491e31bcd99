#pragma once

// File systems that misbehave for tests, mounted over a test's folder: a small tmpfs that runs out of
// space or files, or a read-only view of a folder. They live in a mount namespace of the calling thread's
// own, so nothing outside the test sees them. Mounting needs root (as CI runs); elsewhere `refusal()`
// says why there is no mount and the test skips what needs one.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace brondal::testing {

class TestMount {
  public:
    // A tmpfs over `folder` with these mount options, for example "size=64k,nr_inodes=4".
    static TestMount tmpfs(const std::filesystem::path& folder, const std::string& options) {
        TestMount mount(folder);
        mount.run([&] { return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()); });
        return mount;
    }

    // `folder` as it is, seen read-only.
    static TestMount read_only(const std::filesystem::path& folder) {
        TestMount mount(folder);
        mount.run([&] {
            if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return -1;
            if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
                return 0;
            const int error = errno;
            ::umount2(folder.c_str(), MNT_DETACH);
            errno = error;
            return -1;
        });
        return mount;
    }

    TestMount(TestMount&& other) noexcept
        : folder_(std::move(other.folder_)),
          mounted_(std::exchange(other.mounted_, false)),
          refusal_(std::move(other.refusal_)) {}
    TestMount& operator=(TestMount&&) = delete;
    ~TestMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }

    // Empty once mounted.
    const std::string& refusal() const { return refusal_; }

  private:
    explicit TestMount(std::filesystem::path folder) : folder_(std::move(folder)) {}

    template <class Mount>
    void run(const Mount& mount) {
        // Without private propagation the mount would also show in the namespace this one was copied from.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount() != 0) {
            refusal_ = std::string("cannot mount here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }

    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string refusal_;
};

}  // namespace brondal::testing
