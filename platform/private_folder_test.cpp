#include "platform/private_folder.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

// Each case offers a folder of one kind first and a private one after it: the first is taken only when
// it is this user's alone.
TEST(PrivateFolder, TakesTheFirstFolderOfThisUsersAlone) {
    struct Case {
        const char* name;
        fs::perms mode;  // of the first folder; none: it is missing
        bool link = false;
        bool foreign = false;
        bool taken = false;
    };
    const Case cases[] = {
        {"private", fs::perms(0700), false, false, true},
        {"readable by others", fs::perms(0755), false, false, true},
        {"missing, made private", fs::perms::none, false, false, true},
        {"writable by everyone", fs::perms(0777)},
        {"writable by everyone, sticky", fs::perms(01777)},
        {"writable by the group", fs::perms(0770)},
        {"a link to a private folder", fs::perms(0700), true},
        {"another user's", fs::perms(0700), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && ::geteuid() != 0) continue;  // only root can give a folder away
        testing::TempFolder root;
        const fs::path own = root.folder("own");
        fs::path first = root.path() / "first";
        if (c.mode != fs::perms::none) {
            const fs::path made = root.folder(c.link ? "target" : "first");
            fs::permissions(made, c.mode);
            if (c.link) fs::create_directory_symlink(made, first);
            if (c.foreign) {
                ASSERT_EQ(::chown(made.c_str(), NOBODY, NOBODY), 0);
            }
        }
        const std::vector<fs::path> folders = {"relative", first, own};
        const auto chosen = first_private_folder(folders);
        ASSERT_TRUE(chosen) << chosen.error().message();
        EXPECT_EQ(*chosen, c.taken ? first : own);
        if (c.mode == fs::perms::none) {
            EXPECT_EQ(fs::status(first).permissions(), fs::perms(0700)) << "made for this user alone";
        }
    }
}

TEST(PrivateFolder, NoneWhenNoFolderIsThisUsersAlone) {
    testing::TempFolder root;
    const fs::path shared = root.folder("shared");
    fs::permissions(shared, fs::perms(0777));
    const std::vector<fs::path> folders = {shared, "relative"};
    const auto chosen = first_private_folder(folders);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), PrivateFolderError::NotThisUsersAlone);
    EXPECT_FALSE(first_private_folder({}));
}

}  // namespace
}  // namespace brondal::platform
