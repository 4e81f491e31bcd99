#pragma once

// The update install on this platform: the release is the program's own executable. It is downloaded
// into a file beside the running executable, checked there against its minisign signature and the
// announced version, renamed over the executable, and the process is replaced by it with the same arguments.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/pending_update.hpp"
#include "app/update/update_check.hpp"
#include "app/update/updater_config.hpp"
#include "common/expected.hpp"
#include "platform/files.hpp"

namespace brondal::app::update {

inline constexpr std::string_view INVALID_BINARY_FORMAT = "invalid updater binary format";

// A new program's file beside `executable`, made empty as the install's own, to take its place.
Expected<platform::ReplacementFile, std::string> new_program_file(const std::filesystem::path& executable);

// The package of `release`, downloaded within the configured limits into a `new_program_file` of
// `executable` (so that it is never whole in memory), its signature checked with the configured key from
// that file, its signed version compared with the announced one and its kind checked. On every failure the
// file is gone again.
Expected<platform::ReplacementFile, std::string> fetch_verified_package(
    const OfferedRelease& release, const UpdaterConfig& config, const std::filesystem::path& executable);

inline constexpr std::string_view INSTALL_RUNNING = "The update is already being installed.";

// One install at a time, as the process has one executable to replace: the lock is held for a whole
// install and owns nothing while another one runs.
std::unique_lock<std::mutex> begin_install();

// Fails when the new program could not take the place of `executable` now: with the sentence that tells
// the user how to update instead when its folder takes no new file from this user, else with the system's
// text, for example when the disk has no room for a program of the running one's size.
Expected<void, std::string> check_replaceable(const std::filesystem::path& executable);

// Starts `executable` in place of the running process; returns only on failure, with its text.
using ReplaceProcess = std::function<std::string(const std::filesystem::path& executable)>;

// Puts `package`, a `new_program_file` of `executable`, in its place and replaces the process with it.
// Returns only on failure, with its text, and then `executable` holds the old program again. The new
// program is writable by its owner alone. Until the new program runs `remove_previous_program`, the old
// one stays beside it under a name of its own.
std::string install_executable(platform::ReplacementFile package, const std::filesystem::path& executable,
                               const ReplaceProcess& replace_process);

// Removes what an install kept of the program that `executable` replaced; nothing kept is no failure.
Expected<void, std::string> remove_previous_program(const std::filesystem::path& executable);

}  // namespace brondal::app::update
