/*
 * Builds, reads and writes the XDG autostart entry that starts the program at login.
 * autostart_entry renders the desktop-entry text, passing the executable through exec_argument.
 * set_autostart writes that text through a ".tmp" sibling with platform::replace_file, or removes
 * the entry. autostart_enabled parses an existing entry with GLib's key file and counts it as off
 * when its Hidden or X-GNOME-Autostart-enabled key switches it off.
 */
#include "app/gtk/autostart.hpp"

#include <glib.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/files.hpp"

namespace brondal::gtk {
namespace {

// An Exec argument: quoted, with the characters that stay special inside quotes escaped, and "%" doubled
// so that it is no field code. Then the backslashes once more, as the entry's string values escape them.
std::string exec_argument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // Worked example: the path /a"b becomes "/a\"b" after this loop, then "/a\\"b" once the
        // second loop doubles the backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A doubled "%" keeps a path such as /100%u from being read as the %u field code.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        // The second pass doubles every backslash, both those from the path and those just added
        // as escapes.
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A boolean of the entry's main group; none when it is missing or no boolean.
std::optional<bool> desktop_boolean(GKeyFile* file, const char* key) {
    g_autoptr(GError) error = nullptr;
    const gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &error);
    // The error is set both for a missing key and for a value that is not a boolean; both give
    // nullopt, so the caller can tell them apart from an explicit false.
    if (error) return std::nullopt;
    return value != FALSE;
}

}  // namespace

Expected<std::filesystem::path, std::string> autostart_entry_path(
    const platform::EnvironmentLookup& environment) {
    const auto config = platform::roaming_app_data_folder(environment);
    // With no configuration folder, for example when no home is known, there is nowhere to put the
    // entry.
    if (!config) return Unexpected(std::string("no home folder is known"));
    return *config / "autostart" / "com.brondal.uploader.desktop";
}

Expected<std::string, std::string> autostart_entry(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    // A line break would end the Exec line, and the rest of the path would be parsed as further
    // keys of the entry, so such a path is refused rather than written.
    if (path.find_first_of("\n\r") != std::string::npos) {
        return Unexpected("the program's path cannot be started at login: " + path);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brondal Uploader\n"
           "Exec=" +
           exec_argument(path) + " " + LAUNCH_AT_LOGIN_ARGUMENT +
           "\n"
           "Icon=com.brondal.uploader\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Expected<bool, std::string> autostart_enabled(const std::filesystem::path& entry) {
    std::error_code error;
    const bool exists = std::filesystem::exists(entry, error);
    // A failed check is reported as an error, not read as a missing entry.
    if (error) return Unexpected(error.message());
    // A missing entry simply means autostart is off; this is not an error.
    if (!exists) return false;
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_autoptr(GError) failure = nullptr;
    // An entry that exists but does not parse as a key file is reported, not guessed at.
    if (!g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, &failure)) {
        return Unexpected(std::string(failure->message));
    }
    // How desktops switch an entry off without removing it.
    return desktop_boolean(file, G_KEY_FILE_DESKTOP_KEY_HIDDEN) != true &&
           desktop_boolean(file, "X-GNOME-Autostart-enabled") != false;
}

Expected<void, std::string> set_autostart(const std::filesystem::path& entry,
                                          const std::filesystem::path& executable, bool enabled) {
    if (!enabled) {
        std::error_code error;
        // remove returns false without setting an error when nothing is there, so disabling an
        // entry that is already gone succeeds.
        std::filesystem::remove(entry, error);
        if (error) return Unexpected(error.message());
        return {};
    }
    const auto text = autostart_entry(executable);
    if (!text) return Unexpected(text.error());
    // The autostart folder may not exist yet in a fresh configuration folder.
    if (auto made = platform::make_directories(entry.parent_path()); !made)
        return Unexpected(made.error().message());
    // The temporary name sits beside the entry, so the replacement happens within the same folder.
    const std::filesystem::path temporary = entry.string() + ".tmp";
    if (auto written = platform::replace_file(entry, temporary, *text); !written) {
        return Unexpected(written.error().message());
    }
    return {};
}

}  // namespace brondal::gtk
