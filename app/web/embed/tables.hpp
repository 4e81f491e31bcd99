#pragma once

// The tables generated at build time: the page's files (those present when the build was configured)
// and the program's icon in its six sizes.

#include "app/web/embed/embedded_assets.hpp"

const brondal::web::EmbeddedAssets& page_assets();
const brondal::web::EmbeddedAssets& icon_assets();
