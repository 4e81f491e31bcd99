#include "app/gtk/runtime_folder.hpp"

#include <glib.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/private_folder.hpp"

namespace brondal::gtk {
namespace {

namespace fs = std::filesystem;

// WebKit's sandbox talks to the session through D-Bus proxies whose sockets lie in <runtime>/webkitgtk/. A
// socket's path must fit a socket address: a longer one is cut short, the proxy listens elsewhere, and the
// web process's sandbox cannot start. The sandbox also makes the folder's path again inside, which a link
// on the way breaks; the private folder's walk follows none.
constexpr std::string_view LONGEST_SOCKET_BELOW = "/webkitgtk/a11y-proxy-XXXXXX";
constexpr std::size_t LONGEST_RUNTIME_FOLDER =
    sizeof(sockaddr_un::sun_path) - 1 - LONGEST_SOCKET_BELOW.size();

std::string why_not(const fs::path& folder) {
    if (folder.native().size() > LONGEST_RUNTIME_FOLDER)
        return "longer than the " + std::to_string(LONGEST_RUNTIME_FOLDER) +
               " bytes the web view's sockets allow";
    const fs::path one[] = {folder};
    const auto found = platform::first_private_folder(one);
    return found ? std::string() : found.error().message();
}

}  // namespace

Expected<fs::path, std::string> first_usable_runtime_folder(std::span<const fs::path> folders) {
    std::string reasons;
    for (const auto& folder : folders) {
        const std::string reason = why_not(folder);
        if (reason.empty()) return folder;
        reasons += (reasons.empty() ? "" : ", ") + folder.string() + " (" + reason + ")";
    }
    return Unexpected(
        "error while starting the uploader: no runtime folder of this user's alone that the web "
        "view's sandbox can use: " +
        reasons);
}

Expected<void, std::string> use_private_runtime_folder(std::string_view identifier) {
    const char* named = std::getenv("XDG_RUNTIME_DIR");
    const bool is_named = named != nullptr && *named != '\0';
    // Without one, GLib takes the cache folder itself.
    const fs::path cache = g_get_user_cache_dir();
    const fs::path folders[] = {
        is_named ? fs::path(named) : cache, cache / std::string(identifier) / "runtime",
        // Where the home's own path will not do: a name of this user's in the temporary folder, whose
        // sticky bit keeps others from renaming it; someone else's of that name is passed over.
        fs::path(g_get_tmp_dir()) / (std::string(identifier) + "-" + std::to_string(::geteuid()))};
    const auto found = TRY(first_usable_runtime_folder(folders));
    if (found != folders[0] && ::setenv("XDG_RUNTIME_DIR", found.c_str(), 1) != 0)
        return Unexpected(std::string("error while starting the uploader: cannot set XDG_RUNTIME_DIR"));
    return {};
}

}  // namespace brondal::gtk
