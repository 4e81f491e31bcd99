#pragma once

// One running instance per user: an exclusive lock on a file, held for as long as the lock object lives.
// A program that the process starts, or replaces itself with, does not inherit it. Whoever could make or
// hold the file could keep the program from starting, so it lives only in a folder of this user's alone
// and only a file of this user's counts.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "common/expected.hpp"

namespace brondal::platform {

// Errors of our own beside the operating system's, in `instance_lock_error_category()`.
enum class InstanceLockError {
    NotThisUsersAlone = 1,  // "the folder or the lock file is not this user's alone"
};
const std::error_category& instance_lock_error_category();
std::error_code make_error_code(InstanceLockError error);

class InstanceLock {
  public:
    // Takes the lock on the file `name` in the first of `folders` (absolute paths; others are passed over)
    // that is this user's alone: owned by this user, written by no one else and not a link. A missing
    // folder is made so. A folder that is not this user's alone, or whose file of that name is someone
    // else's, is passed over for the next. None when another holder has the lock; the error of the last
    // folder when none will do.
    static Expected<std::optional<InstanceLock>, std::error_code> take(
        std::span<const std::filesystem::path> folders, const std::string& name);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace brondal::platform

template <>
struct std::is_error_code_enum<brondal::platform::InstanceLockError> : std::true_type {};
