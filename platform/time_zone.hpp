#pragma once

// The name of the user's local time zone, such as "Europe/Berlin".

#include <optional>
#include <string>

namespace brondal::platform {

// None when the system does not name one.
std::optional<std::string> local_time_zone_name();

}  // namespace brondal::platform
