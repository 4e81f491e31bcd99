#pragma once

// Proof key for the code exchange (RFC 7636, method S256) and the sign-in's random `state`.

#include <cstddef>
#include <string>

namespace brondal {

inline constexpr std::size_t TOKEN_RANDOM_BYTES = 32;

struct PkcePair {
    std::string verifier;   // sent only in the token exchange
    std::string challenge;  // sent in the authorization address
};

// `bytes` bytes from the operating system's random source, base64url-encoded.
std::string random_token(std::size_t bytes);

// The pair of `verifier` and the base64url SHA-256 digest of its characters.
PkcePair pkce_challenge(std::string verifier);

}  // namespace brondal
