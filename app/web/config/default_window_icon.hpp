#pragma once

#include <optional>

#include "app/web/config/app_context.hpp"

namespace brondal::web {

// The program's icon at `size` pixels as RGBA, from the icon table's PNG of that size; none when the table
// lacks it or it does not decode to an image of that size.
std::optional<RgbaImage> default_window_icon(const EmbeddedAssets& icons, int size);

}  // namespace brondal::web
