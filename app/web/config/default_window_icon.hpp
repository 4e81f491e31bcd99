#pragma once

#include <optional>
#include <string>

#include "app/web/config/app_context.hpp"

namespace brondal::web {

// The icon table's PNG file of the program's icon at `size` pixels; none when the table lacks it or its
// header gives another size.
std::optional<std::string> default_window_icon(const EmbeddedAssets& icons, int size);

}  // namespace brondal::web
