#pragma once

// GLib, GTK and WebKit keep sockets and the web process sandbox's files in the runtime folder
// ($XDG_RUNTIME_DIR), and WebKit's sandbox ends the program when that folder is another account's. Where it
// is not this user's alone, the program and every process it starts get a folder of the program's own under
// the cache folder in its place, so that the instance lock, the tray icon's file and the web view all use
// the same one.

#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::gtk {

// Sets $XDG_RUNTIME_DIR to the program's own folder when the one it names is not this user's alone; the
// error is the sentence that says why there is none. Called before anything reads the variable (GLib keeps
// its first reading) and while no other thread of the program's runs: it changes the environment.
Expected<void, std::string> use_private_runtime_folder(std::string_view identifier);

}  // namespace brondal::gtk
