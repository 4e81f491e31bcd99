#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brondal {

// A complete gzip stream (RFC 1952) of `data`, deflated at level 6 with an empty header: no name, comment
// or extra field, modification time 0, operating system 255 (unknown). None only when zlib itself fails.
std::optional<std::string> gzip_compress(std::string_view data);

}  // namespace brondal
