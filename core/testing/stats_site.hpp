#pragma once

// The site of the upload tests: it holds no stats yet and takes every stats upload, and the test's state
// is signed in to it.

#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/settings.hpp"
#include "core/testing/test_state.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core::testing {

inline Settings settings_for_site(const tests::FakeSite& site) {
    Settings settings;
    settings.serverUrl = site.url();
    return settings;
}

inline void serve_stats_uploads(tests::FakeSite& site, TestState& test_state) {
    (void)test_state.credentials.write(*sign_in_entry(site.url()), "tok");
    site.on("GET", "/api/stats/sync-state", tests::json_response(200, "null"));
    site.on("POST", "/api/stats/uploads",
            tests::json_response(200, R"({"id":"u1","status":"processed","url":"x"})"));
}

}  // namespace brondal::core::testing
