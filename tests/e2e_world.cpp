/*
 * Builds the shared scene for the end-to-end tests. It scripts the site's fixed sync-state answers
 * and builds a World that pairs a temporary game install with application state aimed at a
 * FakeSite. It also provides a SignInSite that plays the site's side of a challenge-and-verifier
 * sign-in, and a bare loopback GET that stands in for a browser. The two SignInSite handlers share
 * the challenge under a mutex, so a token can be verified only after the authorize page has been
 * requested.
 */
#include "tests/e2e_world.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/crypto.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/settings.hpp"
#include "core/testing/loopback_client.hpp"
#include "sources/registry.hpp"

namespace brondal::tests {

// Each route answers the same body whatever the request carries. The second character in the last
// answer has a null segment end.
void serve_sync_states(FakeSite& site) {
    site.on("GET", "/api/fishing/sync-state",
            json_response(200, R"({"characters":{"Player-1-0A0A0A01":{"lastCatchID":2,"name":"Aldric"}}})"));
    site.on("GET", "/api/guild/sync-state",
            json_response(200, R"({"characters":{"Player-1-0A0A0A02":{"updated":1797000000}},"v":2})"));
    site.on(
        "GET", "/api/sync-state",
        json_response(200, R"({"characters":{)"
                           R"("Player-1-0A0A0A01":{"lastSessionStart":1797271200,"sessions":12,)"
                           R"("lastSegmentEnd":1797272000,"lastSegmentId":"seg-9"},)"
                           R"("Player-1-0A0A0A02":{"lastSessionStart":1797100000,"lastSegmentEnd":null}}})"));
}

namespace {

// setenv changes the whole process's environment, so every later local-time conversion in the test
// run uses this zone.
core::Settings world_settings(const FakeSite& site, bool auto_upload) {
    // The payloads carry the time zone of the machine they were made on.
    setenv("TZ", "Europe/Berlin", 1);
    core::Settings settings;
    // As a user may type it; the site's own addresses drop the slash, the stored sign-in keeps it.
    settings.serverUrl = site.url() + "/";
    // The key names the fishing source, so this character is left out of that source only.
    settings.excludedCharacters = {core::character_key("fishing", CAEL)};
    settings.autoUpload = auto_upload;
    return settings;
}

}  // namespace

// site is declared before test, so it is already serving when world_settings reads its URL. tree
// is built after test, from test's install folder.
World::World(bool auto_upload)
    : test(sources::all_sources(), world_settings(site, auto_upload)), tree(test.install()) {
    // The user also added folders inside the install, one of them spelled oddly: every file must still be
    // found, shown and sent once.
    (void)core::update_settings(state(), [&](core::Settings& settings) {
        settings.extraFolders.push_back(test.install() / "_retail_");
        settings.extraFolders.push_back(test.install() / "_classic_era_" / "WTF");
        settings.extraFolders.push_back(test.install() / "." / "_retail_/");
    });
}

// Looks up the sign-in entry for the current server URL, slash included, and then reads the
// credential store under that entry's target. It gives nullopt when the URL has no entry or
// nothing is stored for it.
std::optional<std::string> World::stored_token() {
    auto entry = core::sign_in_entry(core::settings_snapshot(state()).serverUrl);
    if (!entry) return std::nullopt;
    auto contents = test.credentials.contents();
    auto found = contents->secrets.find(entry->target());
    if (found == contents->secrets.end()) return std::nullopt;
    return found->second;
}

SignInSite::SignInSite(FakeSite& site) {
    site.on("GET", "/link/authorize", [this](const RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        // A request without a challenge stores an empty one, which a real verifier's hash cannot
        // match.
        challenge_ = request.query_value("challenge").value_or("");
        FakeResponse back;
        back.status = 302;
        back.content_type = "text/html";
        // The plus sign in the code goes out percent-encoded, so the token request verifies only
        // if the client decoded the callback's query. A missing port or state leaves that part of
        // the address empty.
        back.headers = {{"Location", "http://127.0.0.1:" + request.query_value("port").value_or("") +
                                         "/callback?code=one-time%2Bcode&state=" +
                                         request.query_value("state").value_or("")}};
        return back;
    });
    site.on("POST", "/api/uploader/token", [this](const RecordedRequest& request) {
        // With exceptions off, malformed JSON yields a discarded value, which fails is_object
        // below instead of throwing.
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(mutex_);
        // Exactly two keys are allowed, code and verifier, and the verifier's hash must equal the
        // challenge stored by the authorize handler.
        bool verified = body.is_object() && body.size() == 2 && body.value("code", "") == "one-time+code" &&
                        base64url_encode(sha256(body.value("verifier", ""))) == challenge_;
        if (!verified) return json_response(400, R"({"message":"invalid_grant"})");
        FakeResponse token = json_response(200, R"({"access_token":")" + std::string(TOKEN) +
                                                    R"(","battletag":"Aldric#1234","expires_in":null})");
        token.content_type = "application/json; charset=utf-8";
        // The token body arrives in two chunks 50 ms apart, so the client must read a chunked body
        // across a pause.
        token.pause_in_body = std::chrono::milliseconds(50);
        return token;
    });
    site.on("GET", "/link/done", FakeResponse{200, "<p>Done</p>", "text/html", {}, {}, {}});
}

BrowserReply browser_get(const std::string& url, std::string_view extra_headers) {
    constexpr std::string_view SCHEME = "http://127.0.0.1:";
    BrowserReply reply;
    // Any other address yields status 0, no location and an empty raw reply.
    if (!url.starts_with(SCHEME)) return reply;
    size_t path_at = url.find('/', SCHEME.size());
    if (path_at == std::string::npos) return reply;
    core::testing::LoopbackClient client(
        static_cast<std::uint16_t>(std::stoi(url.substr(SCHEME.size(), path_at - SCHEME.size()))));
    client.send("GET " + url.substr(path_at) +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html\r\n" +
                std::string(extra_headers) + "Connection: close\r\n\r\n");
    // This relies on the Connection: close header sent above, since the reply is read until the
    // server hangs up.
    reply.raw = client.read_until_closed();
    if (reply.raw.starts_with("HTTP/1.1 ") && reply.raw.size() >= 12)
        reply.status = std::stoi(reply.raw.substr(9, 3));
    // The leading CR LF anchors the name at the start of a header line. When both spellings occur,
    // the later one in this list wins.
    for (std::string_view name : {"\r\nLocation: ", "\r\nlocation: "}) {
        size_t at = reply.raw.find(name);
        if (at == std::string::npos) continue;
        at += name.size();
        reply.location = reply.raw.substr(at, reply.raw.find("\r\n", at) - at);
    }
    return reply;
}

}  // namespace brondal::tests
