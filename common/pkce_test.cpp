/*
 * Checks token length, alphabet and distinctness, and the S256 challenge against the RFC's example
 * pair.
 */
#include "common/pkce.hpp"

#include <gtest/gtest.h>

namespace brondal {
namespace {

bool is_url_safe(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(Pkce, TokensAre43UrlSafeCharactersAndDiffer) {
    std::string first = random_token(TOKEN_RANDOM_BYTES);
    std::string second = random_token(TOKEN_RANDOM_BYTES);
    // 32 bytes are 256 bits; at 6 bits per character that is 42.67, so 43 characters with no
    // padding.
    EXPECT_EQ(first.size(), 43u);
    EXPECT_TRUE(is_url_safe(first)) << first;
    // Two 32-byte random draws matching is vanishingly unlikely.
    EXPECT_NE(first, second);
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
    // RFC 7636, appendix B.
    auto pair = pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pair.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pair.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
}  // namespace brondal
