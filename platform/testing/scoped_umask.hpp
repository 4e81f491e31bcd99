#pragma once

// The process's umask, set for a test and put back after it.

#include <sys/stat.h>

namespace brondal::testing {

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t before_;
};

}  // namespace brondal::testing
