#include "core/state/sign_outs.hpp"

#include <gtest/gtest.h>

namespace brondal::core {
namespace {

const std::string SITE = "https://brondal.gg";

TEST(SignOuts, ASignOutWithdrawsEveryClientOfItsAddressUntilASignInThatBeganAfterIt) {
    SignOuts sign_outs;
    const SignOuts::Flag before = sign_outs.current(SITE);
    // A sign-in was storing its token as the user signed out: the sign-out wins.
    const SignOuts::Ticket storing = sign_outs.begin_sign_in(SITE);
    sign_outs.sign_out(SITE);
    EXPECT_TRUE(*before) << "a client made before the sign-out";
    EXPECT_TRUE(sign_outs.removal_pending(SITE));
    EXPECT_FALSE(*sign_outs.current(SITE + "/"));
    EXPECT_FALSE(sign_outs.removal_pending(SITE + "/"));
    sign_outs.finish_sign_in(storing);
    EXPECT_TRUE(*sign_outs.current(SITE));
    EXPECT_TRUE(sign_outs.removal_pending(SITE));

    // Removed from the keychain, the token stays withdrawn.
    sign_outs.removed(SITE);
    EXPECT_FALSE(sign_outs.removal_pending(SITE));
    EXPECT_TRUE(*sign_outs.current(SITE));

    sign_outs.sign_out(SITE);
    sign_outs.finish_sign_in(sign_outs.begin_sign_in(SITE));
    EXPECT_FALSE(*sign_outs.current(SITE));
    EXPECT_FALSE(sign_outs.removal_pending(SITE));
    EXPECT_TRUE(*before) << "what it read may be the token the user signed out of";
}

// The keychain let go of the old token before the sign-in stored its new one: that one is to be removed
// too, or the next start would be signed in again.
TEST(SignOuts, ASignInStoringItsTokenAfterTheSignOutsRemovalLeavesThatTokenToRemove) {
    SignOuts sign_outs;
    const SignOuts::Ticket storing = sign_outs.begin_sign_in(SITE);
    sign_outs.sign_out(SITE);
    sign_outs.removed(SITE);
    sign_outs.finish_sign_in(storing);
    EXPECT_TRUE(*sign_outs.current(SITE));
    EXPECT_TRUE(sign_outs.removal_pending(SITE));
}

}  // namespace
}  // namespace brondal::core
