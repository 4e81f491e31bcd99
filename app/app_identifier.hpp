#pragma once

#include <string_view>

namespace brondal::app {

// The identifier keys the single-instance name, the settings folder and the autostart entry.
inline constexpr std::string_view APP_IDENTIFIER = "com.brondal.uploader";

}  // namespace brondal::app
