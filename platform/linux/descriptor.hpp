#pragma once

// A file descriptor that is closed when it goes out of scope, and the error of the call that failed last.

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/expected.hpp"

namespace brondal::platform {

inline std::error_code last_error() {
    return {errno, std::generic_category()};
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Reports the error of a write-back, which a close in the destructor would lose.
    Expected<void, std::error_code> close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return Unexpected(last_error());
        return {};
    }

  private:
    int fd_;
};

}  // namespace brondal::platform
