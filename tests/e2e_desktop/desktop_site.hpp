#pragma once

// The Brondal site as the desktop run meets it, on the fake site: the browser pages of the sign-in, the
// API, and an update host, all on one loopback address. What it holds lives in a folder that the run
// prepares and reads:
//
//   sync/<source>.<n>.json   the sync state of a source ("stats", "guild", "fishing") after its n-th
//                            accepted upload, from 0; the last one stays once they run out
//   update/latest.json       the release offered; without it the host answers 204. It is withdrawn
//                            (renamed latest.json.served) once a package has been downloaded
//   update/<name>            the packages, served at "/uploader/<name>"
//   requests.jsonl           written by the site: one JSON object per request received
//   token                    written by the site: the access token it hands out

#include <filesystem>
#include <memory>
#include <string>

namespace brondal::tests {

class DesktopSite {
  public:
    explicit DesktopSite(std::filesystem::path folder);
    ~DesktopSite();
    DesktopSite(const DesktopSite&) = delete;
    DesktopSite& operator=(const DesktopSite&) = delete;

    // "http://127.0.0.1:{port}"
    std::string url() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brondal::tests
