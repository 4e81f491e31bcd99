#pragma once

// The built-in settings of the self-update service.

#include <string>
#include <vector>

namespace brondal::app::update {

struct UpdaterConfig {
    // Manifest addresses, tried in order; they may hold the variables {{current_version}}, {{target}},
    // {{arch}} and {{bundle_type}}.
    std::vector<std::string> endpoints;
    // The base64 text of a minisign public key file.
    std::string pubkey;
    // The running program's version, a semantic version.
    std::string current_version;
};

}  // namespace brondal::app::update
