// Alone in its file so that a test build can link its own settings in place of these.

#include "app/web/config/build_context.hpp"

namespace brondal::web {

UpdaterBuildSettings updater_build_settings() {
    return {BRONDAL_UPDATER_ENDPOINT, BRONDAL_UPDATER_PUBKEY};
}

}  // namespace brondal::web
