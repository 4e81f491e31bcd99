#pragma once

// Start at login as an XDG autostart entry that starts this executable with the one argument "--hidden".

#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "platform/folders.hpp"

namespace brondal::gtk {

inline constexpr const char* LAUNCH_AT_LOGIN_ARGUMENT = "--hidden";

// "$XDG_CONFIG_HOME/autostart/com.brondal.uploader.desktop" (or under ~/.config).
Expected<std::filesystem::path, std::string> autostart_entry_path(
    const platform::EnvironmentLookup& environment = platform::process_environment);

// The entry's text. Fails for a path that no Exec line can carry (one holding a line break).
Expected<std::string, std::string> autostart_entry(const std::filesystem::path& executable);

Expected<bool, std::string> autostart_enabled(const std::filesystem::path& entry);
// Writes the entry atomically, or removes it; removing a missing entry succeeds.
Expected<void, std::string> set_autostart(const std::filesystem::path& entry,
                                          const std::filesystem::path& executable, bool enabled);

}  // namespace brondal::gtk
