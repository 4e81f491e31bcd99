/*
 * Exercises the autostart functions on real files in temporary folders. It covers the exact entry
 * text, quoting of awkward executable paths in Exec, and resolving the entry path from
 * XDG_CONFIG_HOME or HOME. It also covers writing and removing the entry, reading the desktop's
 * switch-off keys, and writing safely past whatever is planted at the temporary name.
 */
#include "app/gtk/autostart.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/planted_files.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::gtk {
namespace {

std::string exec_line(const std::string& entry) {
    // "\nExec=" is six characters long, so the line's value starts at start + 6.
    const std::size_t start = entry.find("\nExec=");
    // Searching from start + 1 skips the leading line break and finds the one that ends the Exec
    // line.
    return entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
}

TEST(AutostartEntry, StartsTheExecutableWithTheOneArgumentHidden) {
    const auto entry = autostart_entry("/opt/brondal/brondal-uploader");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Brondal Uploader\n"
              "Exec=\"/opt/brondal/brondal-uploader\" --hidden\n"
              "Icon=com.brondal.uploader\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, QuotesThePathSoThatItStaysOneArgument) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // The expected strings show doubled backslashes because exec_argument escapes once for the
    // shell-like quoting and again for the key file's string escaping. A path such as "/a;rm -rf
    // ~" needs no escape at all, since inside the quotes it stays one argument.
    const Case cases[] = {
        {"/home/me/My Apps/uploader", R"("/home/me/My Apps/uploader" --hidden)"},
        {"/a\"b", R"("/a\\"b" --hidden)"},
        {"/a$HOME`x`", R"("/a\\$HOME\\`x\\`" --hidden)"},
        {"/a\\b", R"("/a\\\\b" --hidden)"},
        {"/100%u", R"("/100%%u" --hidden)"},
        {"/a;rm -rf ~", R"("/a;rm -rf ~" --hidden)"},
    };
    for (const Case& c : cases) {
        const auto entry = autostart_entry(c.path);
        ASSERT_TRUE(entry) << c.path;
        EXPECT_EQ(exec_line(*entry), c.exec) << c.path;
    }
    // A line break in the path is refused outright, so no second Exec key can be slipped into the
    // entry.
    EXPECT_FALSE(autostart_entry("/a\nExec=/bin/evil"));
}

TEST(AutostartEntryPath, LivesInTheUsersAutostartFolder) {
    // Builds an environment lookup from a map, where any name not in the map reads as unset.
    const auto lookup = [](std::map<std::string, std::string> values) {
        return [values](const std::string& name) -> std::optional<std::string> {
            const auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
    };
    EXPECT_EQ(autostart_entry_path(lookup({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/me"}})).value(),
              "/cfg/autostart/com.brondal.uploader.desktop");
    // A relative XDG_CONFIG_HOME is ignored, and the lookup falls back to HOME/.config.
    EXPECT_EQ(autostart_entry_path(lookup({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/me"}})).value(),
              "/home/me/.config/autostart/com.brondal.uploader.desktop");
}

TEST(SetAutostart, WritesTheEntryAndRemovesIt) {
    testing::TempFolder folder;
    const auto entry = folder.path() / "config" / "autostart" / "com.brondal.uploader.desktop";
    // Neither the entry nor its folders exist yet; this reads as off, not as an error.
    EXPECT_EQ(autostart_enabled(entry).value(), false);

    ASSERT_TRUE(set_autostart(entry, "/usr/bin/brondal-uploader", true));
    EXPECT_EQ(autostart_enabled(entry).value(), true);
    EXPECT_EQ(testing::read_file(entry), autostart_entry("/usr/bin/brondal-uploader").value());
    // A successful write leaves no temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));

    // Enabling again replaces the entry, so a moved executable is started from its new place.
    ASSERT_TRUE(set_autostart(entry, "/opt/brondal-uploader", true));
    EXPECT_EQ(testing::read_file(entry), autostart_entry("/opt/brondal-uploader").value());

    ASSERT_TRUE(set_autostart(entry, "/opt/brondal-uploader", false));
    EXPECT_EQ(autostart_enabled(entry).value(), false);
    // Removing an entry that is already gone succeeds.
    EXPECT_TRUE(set_autostart(entry, "/opt/brondal-uploader", false));
}

// Desktops switch an entry off by writing one of these keys into it; the session then does not start the
// program, so the switch must read off too.
TEST(AutostartEnabled, ReadsAnEntryThatTheDesktopSwitchedOffAsOff) {
    struct Case {
        const char* keys;
        bool enabled;
    };
    const Case cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
        {"Hidden=true\nX-GNOME-Autostart-enabled=true\n", false},
        // Only the entry's own group counts.
        {"[Desktop Action other]\nHidden=true\n", true},
    };
    testing::TempFolder folder;
    const auto entry = folder.path() / "com.brondal.uploader.desktop";
    // Every case overwrites the same file, so no key carries over from one case into the next.
    for (const Case& c : cases) {
        folder.write(entry.filename(),
                     std::string("[Desktop Entry]\nType=Application\nName=Brondal Uploader\n"
                                 "Exec=/usr/bin/brondal-uploader --hidden\n") +
                         c.keys);
        // Only the keys under [Desktop Entry] are read; the same key under another group does not
        // switch the entry off.
        EXPECT_EQ(autostart_enabled(entry).value(), c.enabled) << c.keys;
    }
}

TEST(SetAutostart, TurnsAnEntryThatTheDesktopSwitchedOffOnAgain) {
    testing::TempFolder folder;
    for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        const auto entry =
            folder.write("com.brondal.uploader.desktop",
                         std::string("[Desktop Entry]\nType=Application\nExec=/old --hidden\n") + off);
        ASSERT_EQ(autostart_enabled(entry).value(), false) << off;
        // Enabling writes a fresh entry without either switch-off key, so the desktop's off switch
        // is cleared.
        ASSERT_TRUE(set_autostart(entry, "/usr/bin/brondal-uploader", true));
        EXPECT_EQ(autostart_enabled(entry).value(), true) << off;
    }
}

// The entry is written through a temporary file of its own making, whatever was planted at that name.
TEST(SetAutostart, NeverWritesThroughWhatStandsAtTheTemporaryName) {
    namespace fs = std::filesystem;
    testing::TempFolder folder;
    const auto entry = folder.path() / "autostart" / "com.brondal.uploader.desktop";
    const fs::path temporary = entry.string() + ".tmp";
    const auto victim = folder.path() / "victim";
    fs::create_directories(entry.parent_path());
    // Each planted case puts something at the temporary path, pointing at victim where it can.
    // Victim is reset to "keep" first, so a write through it in any case shows up.
    for (const auto& c : testing::PLANTED_AT_TEMPORARY_NAMES) {
        SCOPED_TRACE(c.what);
        folder.write("victim", "keep");
        c.plant(temporary, victim, folder.path() / "created");
        ASSERT_TRUE(set_autostart(entry, "/usr/bin/brondal-uploader", true));
        EXPECT_EQ(testing::read_file(entry), autostart_entry("/usr/bin/brondal-uploader").value());
        EXPECT_EQ(testing::read_file(victim), "keep");
        // symlink_status is used so that a dangling symlink at the temporary name still counts as
        // left behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }

    // An entry that can't be replaced (a folder holds its name) leaves no temporary file behind.
    fs::remove(entry);
    // A non-empty folder at the entry's own name makes the final replace fail.
    folder.folder("autostart/com.brondal.uploader.desktop/inner");
    fs::create_symlink(victim, temporary);
    // The failure must still leave victim untouched and remove the temporary name, including the
    // symlink planted there.
    EXPECT_FALSE(set_autostart(entry, "/usr/bin/brondal-uploader", true));
    EXPECT_EQ(testing::read_file(victim), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

TEST(SetAutostart, ReportsAFolderThatCannotBeMade) {
    testing::TempFolder folder;
    // Because a plain file holds the name, make_directories cannot create the folder, and
    // set_autostart must report a non-empty message.
    const auto blocker = folder.write("autostart");  // a file where the folder should be
    const auto written =
        set_autostart(blocker / "com.brondal.uploader.desktop", "/usr/bin/brondal-uploader", true);
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
}

}  // namespace
}  // namespace brondal::gtk
