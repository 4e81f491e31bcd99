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
#include "platform/private_folder.hpp"

namespace brondal::platform {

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
