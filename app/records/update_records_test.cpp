/*
 * Checks that serialize_update_info writes the version and the notes, escaping the quotes and
 * newline in the notes and writing null when there are none.
 */
#include "app/records/update_records.hpp"

#include <gtest/gtest.h>

#include "app/testing/written_record.hpp"

namespace brondal::app {
namespace {

using testing::written;

TEST(UpdateRecords, InfoWritesNotesAsTextOrNull) {
    EXPECT_EQ(written(serialize_update_info({"1.2.0", "Fixes \"sync\"\nand more"})),
              R"({"version":"1.2.0","notes":"Fixes \"sync\"\nand more"})");
    EXPECT_EQ(written(serialize_update_info({"1.2.0", std::nullopt})), R"({"version":"1.2.0","notes":null})");
}

}  // namespace
}  // namespace brondal::app
