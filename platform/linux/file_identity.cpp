/*
 * Identifies a file by the device and inode numbers that stat reports for its path, following
 * symbolic links.
 */
#include "platform/file_identity.hpp"

#include <sys/stat.h>

namespace brondal::platform {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat status {};
    // Any failure, a missing path included, gives no identity.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace brondal::platform
