#include "platform/linux/wine_prefixes.hpp"

namespace brondal::platform {

// Each bottle is a prefix of its own, in the native install's folder and in the Flatpak's.
std::vector<std::filesystem::path> bottles_prefixes(const UserFolders& user) {
    auto prefixes = prefixes_in(user.data / "bottles" / "bottles");
    for (auto& prefix : prefixes_in(user.home / ".var/app/com.usebottles.bottles/data/bottles/bottles"))
        prefixes.push_back(std::move(prefix));
    return prefixes;
}

}  // namespace brondal::platform
