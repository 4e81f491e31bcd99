#pragma once

// The checks behind a folder of this user's alone, on open descriptors, for the services that keep files
// in one.

#include <sys/types.h>

#include <filesystem>
#include <system_error>

#include "common/expected.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/private_folder.hpp"

namespace brondal::platform {

// Checked on the open descriptor, so that what was checked is what is used, whatever the path names by then:
// of the `kind`, owned by this user, with none of the `others_may_not` bits.
Expected<void, std::error_code> check_owned(int fd, mode_t kind, mode_t others_may_not);

// The folder, made 0700 when missing (its parents too), opened without following a link and checked to be
// this user's alone.
Expected<Descriptor, std::error_code> open_private_folder(const std::filesystem::path& folder);

}  // namespace brondal::platform
