#pragma once

// Limits on the address space of a test's child process (as prlimit sets them), so that a test can run out
// of memory on purpose. Address-space limits cannot be set under the sanitizers, which reserve terabytes of
// shadow memory: there BRONDAL_SANITIZED is defined and the tests that need a limit are left out.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

#include "common/memory_reserve.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRONDAL_SANITIZED 1
#endif

namespace brondal::sources::testing {

inline std::size_t address_space_in_use() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Lets the address space grow by `room` bytes beyond what it holds now, with the memory reserve held and
// the heap's free space given back first, so that neither counts as room.
inline bool limit_address_space(std::size_t room) {
    hold_memory_reserve();
    ::malloc_trim(0);
    const rlimit limit{address_space_in_use() + room, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace brondal::sources::testing
