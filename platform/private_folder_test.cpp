#include "platform/private_folder.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
constexpr const char* ICON = "icon.png";

Expected<fs::path, std::error_code> write_icon(const std::vector<fs::path>& folders,
                                               const fs::path& below = "app/tray") {
    return write_private_file(folders, below, ICON, "png");
}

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
        fs::path made;
        if (c.mode != fs::perms::none) {
            made = root.folder(c.link ? "target" : "first");
            fs::permissions(made, c.mode);
            if (c.link) fs::create_directory_symlink(made, first);
            if (c.foreign) {
                ASSERT_EQ(::chown(made.c_str(), NOBODY, NOBODY), 0);
            }
        }
        const std::vector<fs::path> folders = {"relative", first, own};
        const auto chosen = write_icon(folders);
        ASSERT_TRUE(chosen) << chosen.error().message();
        EXPECT_EQ(*chosen, (c.taken ? first : own) / "app/tray");
        EXPECT_EQ(testing::read_file(*chosen / ICON), "png");
        if (!c.taken) {
            EXPECT_FALSE(fs::exists(made / "app")) << "nothing written there";
        }
        if (c.mode == fs::perms::none) {
            EXPECT_EQ(fs::status(first).permissions(), fs::perms(0700)) << "made for this user alone";
        }
        for (const fs::path& made_below : {*chosen, chosen->parent_path()}) {
            EXPECT_EQ(fs::status(made_below).permissions(), fs::perms(0700)) << made_below;
        }
    }
}

TEST(PrivateFolder, NoneWhenNoFolderIsThisUsersAlone) {
    testing::TempFolder root;
    const fs::path shared = root.folder("shared");
    fs::permissions(shared, fs::perms(0777));
    const std::vector<fs::path> folders = {shared, "relative"};
    const auto chosen = write_icon(folders);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), PrivateFolderError::NotThisUsersAlone);
    EXPECT_FALSE(fs::exists(shared / "app")) << "nothing made there";
    EXPECT_FALSE(write_icon({}));
}

// What stands on the way below a private folder is checked as the folder itself is, from the folder
// above it, and never followed: the file then goes to the next folder, and nothing is written where the
// planted entry leads.
TEST(PrivateFolder, NothingIsWrittenThroughWhatStandsBelowAPrivateFolder) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& base, const fs::path& victim)> plant;
        bool taken_in_first = false;  // the planted entry is replaced, never written through
        bool needs_root = false;
    };
    const auto foreign = [](const char* relative, int mode) {
        return [=](const fs::path& base, const fs::path&) {
            fs::create_directories(base / relative);
            fs::permissions(base / relative, fs::perms(mode));
            ASSERT_EQ(::chown((base / relative).c_str(), NOBODY, NOBODY), 0);
        };
    };
    const auto link_to_victim = [](const char* relative) {
        return [=](const fs::path& base, const fs::path& victim) {
            fs::create_directories((base / relative).parent_path());
            fs::create_directory_symlink(victim, base / relative);
        };
    };
    const Case cases[] = {
        {"a link in the application's place", link_to_victim("app")},
        {"a link in the icon folder's place", link_to_victim("app/tray")},
        {"another account's application folder", foreign("app", 0700), false, true},
        {"another account's icon folder", foreign("app/tray", 0755), false, true},
        {"an icon folder that others may write",
         [](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "app/tray");
             fs::permissions(base / "app/tray", fs::perms(0777));
         }},
        {"a folder in the icon's place",
         [](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "app/tray" / ICON / "x");
         }},
        {"a link in the icon's place",
         [](const fs::path& base, const fs::path& victim) {
             fs::create_directories(base / "app/tray");
             fs::create_symlink(victim / "file", base / "app/tray" / ICON);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) continue;
        testing::TempFolder root;
        const fs::path victim = root.folder("victim");
        const auto victim_file = root.write("victim/file", "keep");
        const std::vector<fs::path> folders = {root.folder("first"), root.path() / "second"};
        c.plant(folders[0], victim);

        const auto chosen = write_icon(folders);
        ASSERT_TRUE(chosen) << chosen.error().message();
        EXPECT_EQ(*chosen, folders[c.taken_in_first ? 0 : 1] / "app/tray");
        EXPECT_EQ(testing::read_file(*chosen / ICON), "png");
        EXPECT_EQ(fs::symlink_status(*chosen / ICON).type(), fs::file_type::regular);
        EXPECT_EQ(testing::read_file(victim_file), "keep");
        EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1)
            << "nothing written where the planted entry leads";
    }
}

// The folders above a private folder are checked as well, from the root down and never through a link:
// whoever may rename an entry of one of them could put a folder of theirs in the next one's place. Each kind
// of folder stands at each level of a cache path in turn; where it is refused, the next folder is taken and
// nothing is made or written where the planted folder or link leads.
TEST(PrivateFolder, EveryFolderOnTheWayIsCheckedFromTheRoot) {
    struct Kind {
        const char* what;
        int mode;
        bool theirs = false;       // owned by another account
        bool link = false;         // a link to a folder of that mode and owner
        bool on_the_way = false;   // taken as a folder above the private one
        bool as_the_last = false;  // taken as the private folder itself
    };
    const Kind kinds[] = {
        {"this user's, others may look", 0755, false, false, true, true},
        {"this user's, sticky and open to everyone", 01777, false, false, true, false},
        {"this user's, open to everyone", 0777},
        {"this user's, open to the group", 0770},
        {"a link to this user's folder", 0700, false, true},
        {"another account's, open to everyone", 0777, true},
        {"another account's, others may look", 0755, true},
        {"another account's, sticky and open to everyone", 01777, true},
        {"a link to another account's folder, open to everyone", 0777, true, true},
    };
    const fs::path path = "home/.cache/app/runtime";
    for (const auto& kind : kinds) {
        if (kind.theirs && ::geteuid() != 0) continue;  // only root can give a folder away
        fs::path level;
        for (const auto& part : path) {
            level /= part;
            const bool last = level == path;
            SCOPED_TRACE(std::string(kind.what) + " at " + level.string());
            testing::TempFolder root;
            const fs::path planted = root.path() / (kind.link ? "target" : level);
            fs::create_directories(planted);
            fs::permissions(planted, fs::perms(kind.mode));
            if (kind.theirs) {
                ASSERT_EQ(::chown(planted.c_str(), NOBODY, NOBODY), 0);
            }
            if (kind.link) {
                fs::create_directories((root.path() / level).parent_path());
                fs::create_directory_symlink(planted, root.path() / level);
            }
            const std::vector<fs::path> folders = {root.path() / path, root.path() / "own"};

            const auto chosen = first_private_folder(folders);
            ASSERT_TRUE(chosen) << chosen.error().message();
            const bool taken = last ? kind.as_the_last : kind.on_the_way;
            EXPECT_EQ(*chosen, folders[taken ? 0 : 1]);
            if (!taken) {
                EXPECT_TRUE(fs::is_empty(planted)) << "something was made where the planted entry leads";
            }
        }
    }
}

// Whoever goes by the path later resolves a ".." after a link from where the link leads, so the check
// takes the path as written: a link before a ".." is a link on the way.
TEST(PrivateFolder, APathIsCheckedAsWrittenNotAsItReads) {
    testing::TempFolder root;
    fs::create_directory_symlink(root.folder("deep/elsewhere"), root.path() / "link");
    const std::vector<fs::path> folders = {root.path() / "link/../runtime", root.path() / "own"};
    const auto chosen = first_private_folder(folders);
    ASSERT_TRUE(chosen) << chosen.error().message();
    EXPECT_EQ(*chosen, folders[1]);
    EXPECT_FALSE(fs::exists(root.path() / "runtime"));
    EXPECT_FALSE(fs::exists(root.path() / "deep/runtime"));
}

}  // namespace
}  // namespace brondal::platform
