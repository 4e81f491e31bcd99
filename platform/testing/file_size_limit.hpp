#pragma once

// A limit on the size of the files this process writes, for tests that need a write to fail part-way: root
// passes every permission check, but not this limit.

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace brondal::testing {

// While it lives, a write past `bytes` fails with EFBIG instead of ending the process; the limit and the
// signal's handler come back when it goes, whatever ends the scope.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(::signal(SIGXFSZ, SIG_IGN)) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit() {
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved_), 0);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit saved_ {};
    sighandler_t old_handler_;
};

}  // namespace brondal::testing
