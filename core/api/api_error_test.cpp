/*
 * Checks the user-facing sentences of ApiError: the fixed texts, the status and network templates,
 * and how a rejection lists its field errors. Rejections are built through the helper, and the
 * cases cover how many fields are shown, their order and how multiple messages are joined, and
 * what an empty message gives.
 */
#include "core/api/api_error.hpp"

#include <gtest/gtest.h>

namespace brondal::core {
namespace {

ApiError rejected(std::string message, std::map<std::string, std::vector<std::string>> errors) {
    return ApiError{ApiError::Rejected{Body{std::move(message), std::move(errors)}}};
}

TEST(ApiErrorText, FixedSentencesAndTemplates) {
    EXPECT_EQ(ApiError{ApiError::SignedOut{}}.to_text(), "The uploader is signed out. Sign in again.");
    EXPECT_EQ(ApiError{ApiError::Busy{}}.to_text(), "The site is busy. Try again in a minute.");
    EXPECT_EQ((ApiError{ApiError::Status{500, ""}}.to_text()), "The site returned an error (500): ");
    EXPECT_EQ((ApiError{ApiError::Status{404, "No such upload."}}.to_text()),
              "The site returned an error (404): No such upload.");
    EXPECT_EQ(ApiError{ApiError::Network{"error sending request for url (https://x/api/me)"}}.to_text(),
              "Couldn't reach the site: error sending request for url (https://x/api/me)");
}

// Seven fields are given in byte order: "D" (0x44) sorts before the lower-case names, so D, a, b,
// c and e are shown and f and g are dropped. The empty list of "a" shows as "a: ".
TEST(ApiErrorText, RejectionShowsTheFirstFiveFieldsInByteOrder) {
    const auto error = rejected("The upload was refused.", {{"g", {"7"}},
                                                            {"b", {"two", "messages"}},
                                                            {"f", {"6"}},
                                                            {"a", {}},
                                                            {"e", {"5"}},
                                                            {"c", {"3"}},
                                                            {"D", {"upper case sorts first"}}});
    EXPECT_EQ(
        error.to_text(),
        "The upload was refused.\n  D: upper case sorts first\n  a: \n  b: two; messages\n  c: 3\n  e: 5");
}

// With no message, the text is empty, or it starts with the line break of the first field.
TEST(ApiErrorText, RejectionWithoutMessage) {
    EXPECT_EQ(rejected("", {}).to_text(), "");
    EXPECT_EQ(rejected("", {{"name", {"is taken"}}}).to_text(), "\n  name: is taken");
}

}  // namespace
}  // namespace brondal::core
