#pragma once

// The update check: asks the configured endpoints for the release manifest and offers its package when
// the release is newer than the running program.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pending_update.hpp"
#include "app/update/semantic_version.hpp"
#include "app/update/updater_config.hpp"
#include "common/expected.hpp"
#include "core/api/http_client.hpp"

namespace brondal::app::update {

inline constexpr std::string_view NO_VALID_RELEASE = "Could not fetch a valid release JSON from the remote";

// A manifest is small; a host that stalls or streams without end must not hold the check.
inline constexpr core::HttpLimits CHECK_LIMITS{
    .total = std::chrono::minutes(2),
    .connect = std::chrono::seconds(30),
    .stall = std::chrono::seconds(30),
    .max_body = 1024 * 1024,
    .max_redirects = MAX_UPDATE_REDIRECTS,
};

// The words this build puts into endpoint addresses and looks up among a manifest's platforms, beside
// the operating system's own name.
inline constexpr std::string_view BUNDLE_TYPE = "bin";
std::string_view build_arch();
// "linux-x86_64-bin", then "linux-x86_64".
std::vector<std::string> platform_keys();

// The endpoint with its variables replaced, written with double braces or percent-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

// "BrondalUploader-Updater/{version}".
std::string updater_user_agent(std::string_view current_version);

class UpdateChecker {
  public:
    // Fails only when the configured version is no semantic version.
    static Expected<UpdateChecker, std::string> make(const UpdaterConfig& config,
                                                     const core::HttpLimits& limits = CHECK_LIMITS);

    // The newer release's package for this platform, none when the host offers nothing newer.
    Expected<std::optional<OfferedRelease>, std::string> check() const;

  private:
    UpdateChecker(UpdaterConfig config, SemanticVersion current, core::HttpLimits limits)
        : config_(std::move(config)), current_(std::move(current)), limits_(limits) {}

    UpdaterConfig config_;
    SemanticVersion current_;
    core::HttpLimits limits_;
};

}  // namespace brondal::app::update
