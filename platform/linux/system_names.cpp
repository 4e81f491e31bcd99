/*
 * Gives the fixed name "linux" for this platform's operating system.
 */
#include "platform/system_names.hpp"

namespace brondal::platform {

std::string_view operating_system_name() {
    return "linux";
}

}  // namespace brondal::platform
