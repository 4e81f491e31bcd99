#pragma once

// The built-in settings of the self-update service.

#include <chrono>
#include <string>
#include <vector>

#include "core/api/http_client.hpp"

namespace brondal::app::update {

// Release files are often served through a redirect to a storage host; a chain longer than this is
// taken for a loop.
inline constexpr unsigned MAX_UPDATE_REDIRECTS = 5;

// No limit on the whole download, which may be slow; but a host that trickles or stops sending, never
// connects or sends more than any release of the program could weigh is given up on.
inline constexpr core::HttpLimits DOWNLOAD_LIMITS{
    .connect = std::chrono::seconds(30),
    .stall = std::chrono::seconds(60),
    .stall_below = 1024,
    .max_body = 256 * 1024 * 1024,
    .max_redirects = MAX_UPDATE_REDIRECTS,
};

struct UpdaterConfig {
    // Manifest addresses, tried in order; they may hold the variables {{current_version}}, {{target}},
    // {{arch}} and {{bundle_type}}.
    std::vector<std::string> endpoints;
    // The base64 text of a minisign public key file.
    std::string pubkey;
    // The running program's version, a semantic version.
    std::string current_version;
    core::HttpLimits download_limits = DOWNLOAD_LIMITS;
};

}  // namespace brondal::app::update
