#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.hpp"
#include "platform/linux/descriptor.hpp"

namespace brondal::platform {
namespace {

class InstanceLockErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "brondal.instance_lock"; }
    std::string message(int value) const override {
        switch (static_cast<InstanceLockError>(value)) {
            case InstanceLockError::NotThisUsersAlone:
                return "the folder or the lock file is not this user's alone";
        }
        return "unknown instance lock error";
    }
};

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Checked on the open descriptor, so that what was checked is what is used, whatever the path names by then.
Expected<void, std::error_code> check_owned(int fd, mode_t kind, mode_t others_may_not) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return Unexpected(last_error());
    if ((status.st_mode & S_IFMT) != kind || status.st_uid != ::geteuid() ||
        (status.st_mode & others_may_not) != 0)
        return Unexpected(make_error_code(InstanceLockError::NotThisUsersAlone));
    return {};
}

Expected<Descriptor, std::error_code> open_own_folder(const std::filesystem::path& folder) {
    TRY(make_directories(folder.parent_path()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Unexpected(last_error());
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return Unexpected(last_error());
    // Others may look in, but not add, remove or rename what is there.
    TRY(check_owned(fd.get(), S_IFDIR, S_IWGRP | S_IWOTH));
    return fd;
}

// The file's descriptor with the lock on it; none when another holder has it.
Expected<std::optional<Descriptor>, std::error_code> lock_in(const std::filesystem::path& folder,
                                                             const std::string& name) {
    const Descriptor folder_fd = TRY(open_own_folder(folder));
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

const std::error_category& instance_lock_error_category() {
    static const InstanceLockErrorCategory category;
    return category;
}

std::error_code make_error_code(InstanceLockError error) {
    return {static_cast<int>(error), instance_lock_error_category()};
}

Expected<std::optional<InstanceLock>, std::error_code> InstanceLock::take(
    std::span<const std::filesystem::path> folders, const std::string& name) {
    std::error_code failure = make_error_code(InstanceLockError::NotThisUsersAlone);
    for (const auto& folder : folders) {
        if (!folder.is_absolute()) continue;
        auto locked = lock_in(folder, name);
        if (!locked) {
            failure = locked.error();
            continue;
        }
        if (!*locked) return std::optional<InstanceLock>();
        return std::optional<InstanceLock>(InstanceLock((*locked)->release()));
    }
    return Unexpected(failure);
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
