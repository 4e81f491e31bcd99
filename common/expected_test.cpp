/*
 * Tests that TRY returns early, that Expected works with a move-only value and with void, and that
 * reading the value of a failed Expected aborts with fatal's message.
 */
#include "common/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace brondal {
namespace {

Expected<int, std::string> parse_digit(char c) {
    if (c < '0' || c > '9') return Unexpected(std::string("not a digit"));
    return c - '0';
}

Expected<int, std::string> sum_of_digits(char a, char b) {
    // For '3' and 'x' the first TRY yields 3, then the second returns "not a digit" from this
    // function before the sum is formed.
    int x = TRY(parse_digit(a));
    int y = TRY(parse_digit(b));
    return x + y;
}

TEST(Expected, TryPropagatesTheFirstError) {
    EXPECT_EQ(sum_of_digits('3', '4').value(), 7);
    auto failed = sum_of_digits('3', 'x');
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "not a digit");
}

TEST(Expected, HoldsMoveOnlyValuesAndVoid) {
    Expected<std::unique_ptr<int>, int> boxed = std::make_unique<int>(5);
    // Moving out of an rvalue Expected hands over the unique_ptr, which could not be copied.
    std::unique_ptr<int> taken = std::move(boxed).value();
    EXPECT_EQ(*taken, 5);

    Expected<void, int> ok;
    EXPECT_TRUE(ok);
    Expected<void, int> bad = Unexpected(3);
    EXPECT_EQ(bad.error(), 3);
}

TEST(ExpectedDeathTest, WrongAccessIsFatal) {
    Expected<int, int> bad = Unexpected(1);
    // EXPECT_DEATH matches a regular expression, so the parentheses of value() are escaped.
    EXPECT_DEATH((void)bad.value(), "value\\(\\) called on an Expected that holds an error");
}

}  // namespace
}  // namespace brondal
