#pragma once

// The release that the last update check offered, kept for the install.

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/locked.hpp"

namespace brondal::app {

// What the update service needs of one offered release to show, download and check it.
struct OfferedRelease {
    std::string version;
    std::optional<std::string> notes;
    // As the manifest gives it.
    std::optional<std::string> pub_date;
    std::string download_url;
    // The minisign signature file's text.
    std::string signature;
    // The whole manifest as received.
    nlohmann::json manifest;
};

class PendingUpdate {
  public:
    // A copy, so that the install works on it without the lock.
    std::optional<OfferedRelease> offered() { return *offered_.lock(); }
    void replace(std::optional<OfferedRelease> release) { *offered_.lock() = std::move(release); }

  private:
    Locked<std::optional<OfferedRelease>> offered_;
};

}  // namespace brondal::app
