/*
 * Checks the exact compact text of the account status, key order included, for signed-in and
 * signed-out states.
 */
#include "app/records/account_records.hpp"

#include <gtest/gtest.h>

namespace brondal::app {
namespace {

TEST(AccountRecords, StatusKeysInOrderWithNullForNoBattletag) {
    // The three-value initializers leave keychainError unset, which writes as null. The last case
    // shows that quotes inside the keychain text are escaped.
    EXPECT_EQ(serialize_account_status({true, "Ann#1", false}).dump(),
              R"({"signedIn":true,"battletag":"Ann#1","offline":false,"keychainError":null})");
    EXPECT_EQ(serialize_account_status({false, std::nullopt, true}).dump(),
              R"({"signedIn":false,"battletag":null,"offline":true,"keychainError":null})");
    EXPECT_EQ(
        serialize_account_status({false, std::nullopt, true, "The \"login\" keychain is locked."}).dump(),
        R"({"signedIn":false,"battletag":null,"offline":true,"keychainError":"The \"login\" keychain is locked."})");
}

}  // namespace
}  // namespace brondal::app
