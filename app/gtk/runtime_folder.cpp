#include "app/gtk/runtime_folder.hpp"

#include <glib.h>

#include <cstdlib>
#include <filesystem>

#include "platform/private_folder.hpp"

namespace brondal::gtk {

Expected<void, std::string> use_private_runtime_folder(std::string_view identifier) {
    const char* named = std::getenv("XDG_RUNTIME_DIR");
    // Without one GLib takes the cache folder itself.
    if (named == nullptr || *named == '\0') return {};
    const std::filesystem::path folders[] = {
        named, std::filesystem::path(g_get_user_cache_dir()) / std::string(identifier) / "runtime"};
    const auto found = platform::first_private_folder(folders);
    if (!found) {
        return Unexpected("error while starting the uploader: the runtime folder " + folders[0].string() +
                          " is not this user's alone, and no folder of the program's own could take its "
                          "place (" +
                          found.error().message() + ")");
    }
    if (*found != folders[0] && ::setenv("XDG_RUNTIME_DIR", found->c_str(), 1) != 0)
        return Unexpected(std::string("error while starting the uploader: cannot set XDG_RUNTIME_DIR"));
    return {};
}

}  // namespace brondal::gtk
