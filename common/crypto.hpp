#pragma once

// The program's own cryptography, all from libsodium: the operating system's random source, SHA-256 and
// base64url.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brondal {

inline constexpr std::size_t SHA256_BYTES = 32;

// Fills `out` from the operating system's random source; it cannot fail.
void random_bytes(std::span<unsigned char> out);

std::array<unsigned char, SHA256_BYTES> sha256(std::string_view data);

// Base64 in the URL-safe alphabet without "=" padding.
std::string base64url_encode(std::span<const unsigned char> bytes);

}  // namespace brondal
