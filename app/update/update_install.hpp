#pragma once

// The update install on this platform: the release is the program's own executable. It is downloaded,
// checked against its minisign signature and the announced version, written beside the running
// executable, renamed over it, and the process is replaced by it with the same arguments.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/pending_update.hpp"
#include "app/update/update_check.hpp"
#include "app/update/updater_config.hpp"
#include "common/expected.hpp"
#include "core/api/http_client.hpp"

namespace brondal::app::update {

inline constexpr std::string_view INVALID_BINARY_FORMAT = "invalid updater binary format";

// No limit on the whole download, which may be slow; but a host that stops sending, never connects or
// sends more than any release of the program could weigh is given up on.
inline constexpr core::HttpLimits DOWNLOAD_LIMITS{
    .connect = std::chrono::seconds(30),
    .stall = std::chrono::seconds(60),
    .max_body = 256 * 1024 * 1024,
    .max_redirects = MAX_UPDATE_REDIRECTS,
};

// The package of `release`, downloaded, its signature checked with the configured key, its signed
// version compared with the announced one and its kind checked.
Expected<std::string, std::string> fetch_verified_package(const OfferedRelease& release,
                                                          const UpdaterConfig& config,
                                                          const core::HttpLimits& limits = DOWNLOAD_LIMITS);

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

// Puts `package` in the place of `executable` and replaces the process with it. Returns only on
// failure, with its text, and then `executable` holds the old program again.
std::string install_executable(std::string_view package, const std::filesystem::path& executable,
                               const ReplaceProcess& replace_process);

}  // namespace brondal::app::update
