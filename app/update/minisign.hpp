#pragma once

// Checks a file against a detached minisign signature with libsodium: both signature algorithms ("ED"
// over the BLAKE2b-512 hash of the file, the older "Ed" over the file itself), the key id, and the
// global signature that covers the trusted comment.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::app::update {

// `public_key` is the base64 text of a minisign public key file (comment line and key line),
// `signature` the base64 text of a minisign signature file. Gives the signature's trusted comment; the
// error says in plain words why the file is not accepted.
Expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view public_key,
                                                   std::string_view signature);

// Gives the next bytes of the data into `buffer`, 0 at its end.
using DataReader = std::function<Expected<std::size_t, std::string>(std::span<char> buffer)>;

// The same with the data read piece by piece: a prehashed signature ("ED") is checked with one piece in
// memory at a time; the older kind ("Ed") signs the data itself, which is then gathered whole.
Expected<std::string, std::string> verify_minisign(const DataReader& read_data, std::string_view public_key,
                                                   std::string_view signature);

// The version that a trusted comment names in a tab-separated field "version:{}", if it has one.
std::optional<std::string_view> signed_version(std::string_view trusted_comment);

}  // namespace brondal::app::update
