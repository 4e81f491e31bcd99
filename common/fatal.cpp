/*
 * Writes the message straight to standard error, flushes it, then aborts without running exit
 * handlers.
 */
#include "common/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace brondal {

void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace brondal
