/*
 * Tests the choice of a time zone name against link and file paths in a fresh folder for each
 * test. A TZ value wins: a leading colon is dropped and a path under /usr/share/zoneinfo is cut to
 * the zone's name. An empty TZ, ":/etc/localtime" or no TZ at all falls to the localtime link's
 * target. After that comes the first line of the timezone file, trimmed.
 */
#include "platform/linux/time_zone.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

namespace fs = std::filesystem;

class TimeZoneName : public ::testing::Test {
  protected:
    void link_localtime(const fs::path& target) { fs::create_symlink(target, files_.localtime); }
    void write_timezone(const std::string& text) { std::ofstream(files_.timezone) << text; }

    brondal::testing::TempFolder temp_;
    const fs::path root_ = temp_.path();
    // Declared after `temp_` and `root_`, so the folder exists and `root_` is set before these
    // paths are built from it.
    TimeZoneFiles files_{root_ / "localtime", root_ / "timezone"};
};

TEST_F(TimeZoneName, PrefersTzThenTheLocaltimeLinkThenTheTimezoneFile) {
    link_localtime("/usr/share/zoneinfo/America/New_York");
    write_timezone("Asia/Tokyo\n");
    EXPECT_EQ(time_zone_name("Europe/Berlin", files_), "Europe/Berlin");
    EXPECT_EQ(time_zone_name(":Europe/Paris", files_), "Europe/Paris");
    EXPECT_EQ(time_zone_name(":/usr/share/zoneinfo/Europe/Rome", files_), "Europe/Rome");
    EXPECT_EQ(time_zone_name("", files_), "America/New_York");
    EXPECT_EQ(time_zone_name(":/etc/localtime", files_), "America/New_York");
    EXPECT_EQ(time_zone_name(std::nullopt, files_), "America/New_York");
}

TEST_F(TimeZoneName, FallsBackToTheTimezoneFileAndElseKnowsNone) {
    EXPECT_EQ(time_zone_name(std::nullopt, files_), std::nullopt);
    fs::create_symlink("/nowhere/at/all", files_.localtime);
    EXPECT_EQ(time_zone_name(std::nullopt, files_), std::nullopt);
    // Only the first line counts, with its surrounding spaces trimmed.
    write_timezone("  Asia/Tokyo  \nignored\n");
    EXPECT_EQ(time_zone_name(std::nullopt, files_), "Asia/Tokyo");
    write_timezone("\n");
    EXPECT_EQ(time_zone_name(std::nullopt, files_), std::nullopt);
}

}  // namespace
}  // namespace brondal::platform
