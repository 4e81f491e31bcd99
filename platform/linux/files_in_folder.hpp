#pragma once

// File operations on entries of a folder held open, for code that has checked that folder on its
// descriptor and must not go by a path that could name another folder by then.

#include <string>
#include <string_view>
#include <system_error>

#include "common/expected.hpp"

namespace brondal::platform {

// `replace_file` for the file `name` of `folder`, with its `temporary` in that folder too.
Expected<void, std::error_code> replace_file_in(int folder, const std::string& name,
                                                const std::string& temporary, std::string_view bytes);

}  // namespace brondal::platform
