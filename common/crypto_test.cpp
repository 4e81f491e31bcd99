/*
 * Checks base64url against short known encodings, SHA-256 against two published digests, and that
 * two random fills differ.
 */
#include "common/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brondal {
namespace {

std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(Base64url, UsesTheUrlSafeAlphabetWithoutPadding) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The cases cover 0, 1 and 2 leftover bytes without padding. The last case's bytes split into
    // six-bit groups 62, 63, 62, 63, which are the alphabet's "-" and "_".
    const std::vector<Case> cases = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff\xbf", "-_-_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64url_encode(bytes_of(c.bytes)), c.text);
}

TEST(Sha256, MatchesTheStandardsExampleAndThePkceExample) {
    auto digest = sha256("abc");
    EXPECT_EQ(base64url_encode(digest), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    // RFC 7636, appendix B.
    EXPECT_EQ(base64url_encode(sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(RandomBytes, FillsTheWholeBufferDifferentlyEachTime) {
    std::array<unsigned char, 32> first{};
    std::array<unsigned char, 32> second{};
    random_bytes(first);
    random_bytes(second);
    // Two 32-byte fills match by chance with negligible probability, so inequality shows the
    // buffer was really written.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace brondal
