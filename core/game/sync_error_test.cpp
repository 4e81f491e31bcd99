/*
 * Checks the sentence each kind of SyncError shows: an Api error gives its ApiError's own text,
 * Read and Parse wrap the given text, and Other returns it unchanged.
 */
#include "core/game/sync_error.hpp"

#include <gtest/gtest.h>

namespace brondal::core {
namespace {

TEST(SyncError, DisplayTexts) {
    const ApiError busy{ApiError::Busy{}};
    EXPECT_EQ(SyncError::api(busy).to_text(), busy.to_text());
    EXPECT_EQ(SyncError::read("denied").to_text(), "Couldn't read the file: denied");
    EXPECT_EQ(
        SyncError::parse("bad at line 1, column 2").to_text(),
        "The file couldn't be read as SavedVariables (bad at line 1, column 2). If the game is saving, try "
        "again in a moment.");
    EXPECT_EQ(SyncError::other("As it is.").to_text(), "As it is.");
}

}  // namespace
}  // namespace brondal::core
