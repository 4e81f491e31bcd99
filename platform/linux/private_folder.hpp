#pragma once

// The checks behind a folder of this user's alone, on open descriptors, for the services that keep files
// in one.

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <system_error>

#include "common/expected.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/private_folder.hpp"

namespace brondal::platform {

// Checked on the open descriptor, so that what was checked is what is used, whatever the path names by then:
// of the `kind`, owned by this user, with none of the `others_may_not` bits.
Expected<void, std::error_code> check_owned(int fd, mode_t kind, mode_t others_may_not);

// The folder (an absolute path), made 0700 when missing (its parents too), checked to be this user's alone
// and reached from the root one folder at a time, each opened from the one above it without following a
// link and checked to let no one else rename what it holds.
Expected<Descriptor, std::error_code> open_private_folder(const std::filesystem::path& folder);

// What `use(descriptor, path)` gives in the first of `folders` (absolute paths; others are passed over) that
// opens as a private folder and where `use` succeeds; the error of the last one tried when none will do.
template <typename Use>
auto in_first_private_folder(std::span<const std::filesystem::path> folders, Use use)
    -> decltype(use(std::declval<const Descriptor&>(), std::declval<const std::filesystem::path&>())) {
    std::error_code failure = make_error_code(PrivateFolderError::NotThisUsersAlone);
    for (const auto& folder : folders) {
        if (!folder.is_absolute()) continue;
        auto opened = open_private_folder(folder);
        if (!opened) {
            failure = opened.error();
            continue;
        }
        auto used = use(*opened, folder);
        if (used) return used;
        failure = used.error();
    }
    return Unexpected(failure);
}

}  // namespace brondal::platform
