#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/descriptor.hpp"
#include "platform/linux/private_folder.hpp"

namespace brondal::platform {
namespace {

// The file's descriptor with the lock on it; none when another holder has it.
Expected<std::optional<Descriptor>, std::error_code> lock_in(const Descriptor& folder_fd,
                                                             const std::string& name) {
    // Close-on-exec: a browser the program opens, or the program an update starts in its place, would
    // otherwise hold the lock on.
    Descriptor fd(::openat(folder_fd.get(), name.c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd.get() < 0) return Unexpected(last_error());
    // A lock needs no more than a descriptor of any kind: a file that others may open, they may hold.
    TRY(check_owned(fd.get(), S_IFREG, S_IRWXG | S_IRWXO));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<Descriptor>();
        return Unexpected(last_error());
    }
    return std::optional<Descriptor>(std::move(fd));
}

}  // namespace

Expected<std::optional<InstanceLock>, std::error_code> InstanceLock::take(
    std::span<const std::filesystem::path> folders, const std::string& name) {
    auto locked = in_first_private_folder(
        folders,
        [&](const Descriptor& folder, const std::filesystem::path&) { return lock_in(folder, name); });
    if (!locked) return Unexpected(locked.error());
    if (!*locked) return std::optional<InstanceLock>();
    return std::optional<InstanceLock>(InstanceLock((*locked)->release()));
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
