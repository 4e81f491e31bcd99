#pragma once

#include <string_view>

namespace brondal {

// Ends the program after writing `message` and a newline to standard error. Only for broken invariants,
// never for errors that a user or a peer can cause.
[[noreturn]] void fatal(std::string_view message);

}  // namespace brondal
