/*
 * Checks that served_policy adds hashes to an existing script-src or to a new trailing one,
 * normalizes whitespace and empty directives, and adds nothing when there are no hashes.
 */
#include "app/web/config/security_policy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace brondal::web {
namespace {

TEST(ServedPolicy, AddsTheHashesToScriptSource) {
    struct Case {
        const char* configured;
        std::vector<std::string_view> hashes;
        const char* served;
    };
    // The third case has no hashes, so only the reparsing shows: the stray ";;" and extra spaces
    // disappear.
    const Case cases[] = {
        {"default-src 'self'; img-src data:",
         {"'sha256-a'"},
         "default-src 'self'; img-src data:; script-src 'sha256-a'"},
        {"script-src 'self'; style-src 'self'",
         {"'sha256-a'", "'sha256-b'"},
         "script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'"},
        {"  default-src   'self' ;; img-src data: ", {}, "default-src 'self'; img-src data:"},
        {"", {"'sha256-a'"}, "script-src 'sha256-a'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(served_policy(c.configured, c.hashes), c.served) << c.configured;
}

TEST(ServedPolicy, TheBuiltInPolicyGainsOnlyTheScriptHash) {
    // The built-in policy has no script-src, so one is added after style-src with the hash as its
    // only source.
    const std::vector<std::string_view> hash = {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
    EXPECT_EQ(served_policy(CONTENT_SECURITY_POLICY, hash),
              "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'; "
              "script-src 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

}  // namespace
}  // namespace brondal::web
