#pragma once

// One running instance per user: an exclusive lock on a file, held for as long as the lock object lives.
// A program that the process starts, or replaces itself with, does not inherit it.

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/expected.hpp"

namespace brondal::platform {

class InstanceLock {
  public:
    // Takes the lock on `file`, creating the file and its folder when missing. None when another holder
    // has it.
    static Expected<std::optional<InstanceLock>, std::error_code> take(const std::filesystem::path& file);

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
