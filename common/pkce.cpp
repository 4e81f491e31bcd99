/*
 * Makes random tokens from the operating system's random bytes in base64url, and derives the S256
 * challenge as the base64url SHA-256 of the verifier.
 */
#include "common/pkce.hpp"

#include <utility>
#include <vector>

#include "common/crypto.hpp"

namespace brondal {

std::string random_token(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    random_bytes(random);
    return base64url_encode(random);
}

PkcePair pkce_challenge(std::string verifier) {
    std::string challenge = base64url_encode(sha256(verifier));
    return PkcePair{std::move(verifier), std::move(challenge)};
}

}  // namespace brondal
