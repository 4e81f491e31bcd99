#include "app/gtk/runtime_folder.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/testing/error_of.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::gtk {
namespace {

namespace fs = std::filesystem;

// A folder below `root` whose path is `length` bytes long.
fs::path folder_of_length(const fs::path& root, std::size_t length) {
    const std::size_t name = length - root.native().size() - 1;
    return root / std::string(name, 'r');
}

// WebKit's sandbox names its sockets by paths below the runtime folder, which must fit a socket address:
// 79 bytes is the longest folder that leaves room for them, so a longer one goes to the next folder.
TEST(RuntimeFolder, TakesTheFirstFolderShortEnoughForTheWebViewsSockets) {
    struct Case {
        std::size_t length;
        bool taken;
    };
    for (const Case c : {Case{60, true}, Case{79, true}, Case{80, false}, Case{200, false}}) {
        SCOPED_TRACE(c.length);
        testing::TempFolder root;
        const std::vector<fs::path> folders = {folder_of_length(root.path(), c.length), root.path() / "own"};
        const auto chosen = first_usable_runtime_folder(folders);
        ASSERT_TRUE(chosen) << chosen.error();
        EXPECT_EQ(*chosen, folders[c.taken ? 0 : 1]);
        EXPECT_EQ(fs::exists(folders[0]), c.taken) << "a folder made that will not be used";
        EXPECT_EQ(fs::status(*chosen).permissions(), fs::perms(0700));
    }
}

// When none will do, one line says why for each folder, and nothing is made.
TEST(RuntimeFolder, SaysWhyEachFolderWillNotDo) {
    testing::TempFolder root;
    const fs::path shared = root.folder("shared");
    fs::permissions(shared, fs::perms(0777));
    const fs::path linked = root.path() / "linked";
    fs::create_directory_symlink(root.folder("real"), linked);
    const fs::path too_long = folder_of_length(root.path(), 80);
    const std::vector<fs::path> folders = {shared, too_long, linked};

    const std::string error = error_of(first_usable_runtime_folder(folders));
    EXPECT_EQ(error,
              "error while starting the uploader: no runtime folder of this user's alone that the web view's "
              "sandbox can use: " +
                  shared.string() + " (the folder or the file is not this user's alone), " +
                  too_long.string() + " (longer than the 79 bytes the web view's sockets allow), " +
                  linked.string() + " (a link stands on the folder's path)");
    EXPECT_FALSE(fs::exists(too_long));
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_TRUE(fs::is_empty(root.path() / "real"));
}

}  // namespace
}  // namespace brondal::gtk
