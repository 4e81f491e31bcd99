#pragma once

// The world of the end-to-end tests: a game install on disk as the game and the addons leave it, a
// site that knows part of it, and a "browser" that speaks plain HTTP on the loopback address.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/app_state.hpp"
#include "core/testing/test_state.hpp"
#include "tests/fake_site.hpp"

namespace brondal::tests {

inline constexpr std::string_view INSTALL_ID = "5f3a9c0e1b7d4e2a8c6f0b9d1e3a5c7f";
inline constexpr std::string_view ALDRIC = "Player-1-0A0A0A01";  // new sessions, a new catch, guild changed
inline constexpr std::string_view CAEL = "Player-1-0A0A0A03";    // left out of fishing by the user
inline constexpr std::string_view BORIN = "Player-4-00AB12CD";   // classic, unknown to the site

// Aldric's session and segment that the site lacks; the session (2026-12-15 20:00:00 UTC) asks for its
// path from the combat log. Bryn (Player-1-0A0A0A02) has nothing the site lacks.
inline constexpr std::int64_t NEW_SESSION = 1797364800;
inline constexpr std::int64_t NEW_SEGMENT = 1797365700;

// One install with a retail and a classic-era account of the same name.
struct GameTree {
    explicit GameTree(const std::filesystem::path& install);

    std::filesystem::path retail_account;
    std::filesystem::path fishing;  // retail, account-wide
    std::filesystem::path guild;    // retail, account-wide
    std::filesystem::path aldric;   // retail stats
    std::filesystem::path bryn;     // retail stats, up to date
    std::filesystem::path cade;     // retail stats of an old addon version
    std::filesystem::path borin;    // classic stats
};

// The site's sync states for the tree: what it already holds.
void serve_sync_states(FakeSite& site);

// An application state over a temporary folder holding the game tree, with the real sources, the site's
// address and the user's exclusions.
class World {
  public:
    explicit World(bool auto_upload = false);

    core::AppState& state() { return test.state(); }
    std::optional<std::string> stored_token();

    FakeSite site;
    core::testing::TestState test;
    GameTree tree;
};

inline constexpr std::string_view TOKEN = "brondal-token-7f3e";

// The site's half of the sign-in: the authorization page agrees at once and sends the browser back to
// the uploader; the token is given only for that code with a verifier whose S256 hash is the challenge
// the page was shown.
class SignInSite {
  public:
    explicit SignInSite(FakeSite& site);

  private:
    std::mutex mutex_;
    std::string challenge_;
};

// One plain HTTP/1.1 GET as a browser sends it, to an http address on 127.0.0.1.
struct BrowserReply {
    int status = 0;
    std::optional<std::string> location;
    std::string raw;
};
// `extra_headers` are whole header lines, each ending in CR LF.
BrowserReply browser_get(const std::string& url, std::string_view extra_headers = {});

}  // namespace brondal::tests
