/*
 * Checks, through the written helper, that both flag combinations keep the key order and that
 * trayName stays "tray" whatever the flags are.
 */
#include "app/records/background_records.hpp"

#include <gtest/gtest.h>

#include "app/testing/written_record.hpp"

namespace brondal::app {
namespace {

using testing::written;

TEST(BackgroundRecords, InfoAlwaysNamesTheTray) {
    EXPECT_EQ(written(serialize_background_info({false, true})),
              R"({"closesToTray":false,"trayName":"tray","startAtLogin":true})");
    EXPECT_EQ(written(serialize_background_info({true, false})),
              R"({"closesToTray":true,"trayName":"tray","startAtLogin":false})");
}

}  // namespace
}  // namespace brondal::app
