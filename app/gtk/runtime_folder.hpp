#pragma once

// GLib, GTK and WebKit keep sockets and the web process sandbox's files in the runtime folder
// ($XDG_RUNTIME_DIR, or the cache folder without one). Where that folder is not this user's alone, or
// WebKit's sandbox cannot use it, the program and every process it starts get a folder of the program's own
// in its place, so that the instance lock, the tray icon's file and the web view all use the same one.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::gtk {

// The first of `folders` (absolute paths) that WebKit's sandbox can use as the runtime folder and that is
// this user's alone the whole way down, made so when missing; otherwise the sentence that says why each one
// will not do.
Expected<std::filesystem::path, std::string> first_usable_runtime_folder(
    std::span<const std::filesystem::path> folders);

// Sets $XDG_RUNTIME_DIR to the program's own folder when the runtime folder will not do; the error is the
// sentence that says why there is none. Called before anything reads the variable (GLib keeps its first
// reading) and while no other thread of the program's runs: it changes the environment.
Expected<void, std::string> use_private_runtime_folder(std::string_view identifier);

}  // namespace brondal::gtk
