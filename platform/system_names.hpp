#pragma once

// The words that name this system to the site and the update service.

#include <string_view>

namespace brondal::platform {

// The operating system: "linux" here, "windows" on Windows.
std::string_view operating_system_name();

}  // namespace brondal::platform
