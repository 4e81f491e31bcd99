#pragma once

// Redirects on the test host, as release hosts answer them: the requested address sends the client on,
// hop after hop, to where the file is.

#include <string>

#include "tests/fake_site.hpp"

namespace brondal::app::update::testing {

inline tests::FakeResponse redirect_to(int status, std::string location) {
    tests::FakeResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = "moved";
    response.headers.push_back({"Location", std::move(location)});
    return response;
}

// `from` answers `status` towards "/hop/1", and so on, until the `hops`-th redirect leads to `to`; the
// Locations are absolute, or paths when `relative`.
inline void serve_redirect_chain(tests::FakeSite& site, const std::string& from, int status, int hops,
                                 const std::string& to, bool relative = false) {
    std::string at = from;
    for (int hop = 1; hop <= hops; ++hop) {
        const std::string next = hop == hops ? to : "/hop/" + std::to_string(hop);
        site.on("GET", at, redirect_to(status, relative ? next : site.url() + next));
        at = next;
    }
}

}  // namespace brondal::app::update::testing
