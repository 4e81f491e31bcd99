#pragma once

// Runs a piece of a test in a child process whose address space is limited, as prlimit does, so that a
// failure to allocate shows as the text the code gives or as the signal that ended the child.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

#include "sources/testing/address_space.hpp"

namespace brondal::core::testing {

inline constexpr std::size_t MIB = std::size_t{1} << 20;

// Runs `body` in a child whose address space may grow by `room` bytes (none: no limit); gives the text
// the body gives, or what ended the child. Only the calling thread lives on in the child.
inline std::string in_child(std::size_t room, const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (room > 0) {
            // Free heap space of earlier tests would count as room.
            ::malloc_trim(0);
            const rlimit limit{sources::testing::address_space_in_use() + room, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        }
        // As on a thread of the program, an exception that escapes ends the child; it never returns
        // into the test runner.
        const std::string text = [&]() noexcept { return body(); }();
        const bool written =
            ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
    return text;
}

// As in_child, except under the sanitizers, which cannot limit the address space: there `body` runs in
// this process, without a limit.
inline std::string within_room(std::size_t room, const std::function<std::string()>& body) {
#ifdef BRONDAL_SANITIZED
    (void)room;
    return body();
#else
    return in_child(room, body);
#endif
}

}  // namespace brondal::core::testing
