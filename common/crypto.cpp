/*
 * Wraps libsodium for random bytes, SHA-256 and unpadded URL-safe base64. Each entry point first
 * makes sure the library was initialised, and aborts the program if it could not be.
 */
#include "common/crypto.hpp"

#include <sodium.h>

#include "common/fatal.hpp"

namespace brondal {
namespace {

// The static local runs sodium_init once, even with concurrent first callers; a failure is
// remembered, so every later call aborts too.
void ensure_sodium() {
    // sodium_init picks the random source; without it there is no safe fallback to use.
    static const bool ready = sodium_init() >= 0;
    if (!ready) fatal("libsodium could not be initialised");
}

}  // namespace

void random_bytes(std::span<unsigned char> out) {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

std::array<unsigned char, SHA256_BYTES> sha256(std::string_view data) {
    ensure_sodium();
    std::array<unsigned char, SHA256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return digest;
}

std::string base64url_encode(std::span<const unsigned char> bytes) {
    ensure_sodium();
    constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // ENCODED_LEN counts a terminating NUL: 3 bytes give 4 characters plus one, so 5 are
    // allocated, and the NUL is cut afterwards.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), VARIANT), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), VARIANT);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

}  // namespace brondal
