#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.hpp"

namespace brondal::platform {

Expected<std::optional<InstanceLock>, std::error_code> InstanceLock::take(const std::filesystem::path& file) {
    if (auto made = make_directories(file.parent_path()); !made) return Unexpected(made.error());
    // Close-on-exec: a browser the program opens, or the program an update starts in its place, would
    // otherwise hold the lock on.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return Unexpected(std::error_code(errno, std::system_category()));
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
        return Unexpected(std::error_code(error, std::system_category()));
    }
    return std::optional<InstanceLock>(InstanceLock(descriptor));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace brondal::platform
