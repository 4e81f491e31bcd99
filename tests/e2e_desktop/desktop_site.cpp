/*
 * Plays the site for the desktop end-to-end tests on a FakeSite. It covers a code-challenge
 * sign-in, the account, per-source sync states and uploads, and an update host, all read from
 * files under one folder. Impl holds the shared state, and route() gives each path a handler
 * through serve(), which appends the request to requests.jsonl before answering. The token written
 * into the folder is the only bearer the API accepts, and the sign-in's exchange hands it out. The
 * count of accepted uploads picks which sync-state file is served, and downloading a package
 * renames the update manifest so it is offered no more.
 */
#include "tests/e2e_desktop/desktop_site.hpp"

#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/crypto.hpp"
#include "tests/fake_site.hpp"

namespace brondal::tests {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view BATTLETAG = "Aldric#1234";

// Source id by the API paths of its sync state and uploads.
const std::map<std::string, std::string, std::less<>> SYNC_PATHS = {
    {"/api/sync-state", "stats"}, {"/api/guild/sync-state", "guild"}, {"/api/fishing/sync-state", "fishing"}};
// Both maps are keyed by path, so route() can register each source's route and capture its source
// id.
const std::map<std::string, std::string, std::less<>> UPLOAD_PATHS = {
    {"/api/uploads", "stats"}, {"/api/guild/uploads", "guild"}, {"/api/fishing/uploads", "fishing"}};

// bytes must be at most 32, the buffer's size; 24 bytes encode to 32 base64url characters.
std::string random_text(std::size_t bytes) {
    std::array<unsigned char, 32> buffer{};
    random_bytes(std::span(buffer).first(bytes));
    return base64url_encode(std::span(buffer).first(bytes));
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

FakeResponse html(int status, std::string body) {
    return FakeResponse{status, std::move(body), "text/html; charset=utf-8", {}, {}, {}};
}

FakeResponse error(int status, std::string_view message) {
    return json_response(status, json{{"message", message}}.dump());
}

// Header names are lowercased so the log's keys do not depend on the client's casing; a repeated
// query key or header keeps the later value.
json log_line(const RecordedRequest& request) {
    json query = json::object();
    for (const auto& [key, value] : request.query)
        query[key] = value;
    json headers = json::object();
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        headers[lower] = value;
    }
    return {{"method", request.method},
            {"path", request.path},
            {"query", query},
            {"headers", headers},
            {"body", request.body}};
}

}  // namespace

struct DesktopSite::Impl {
    // The token goes to a file so the test can read it; the log opens in append mode, so earlier
    // lines in the same folder are kept.
    explicit Impl(fs::path dir) : folder(std::move(dir)), token("e2e-" + random_text(24)) {
        std::ofstream(folder / "token", std::ios::binary) << token;
        log.open(folder / "requests.jsonl", std::ios::binary | std::ios::app);
        route();
    }

    fs::path folder;
    const std::string token;

    std::mutex mutex;
    std::ofstream log;
    std::map<std::string, std::string> challenges;  // by one-time code
    std::map<std::string, int> accepted;            // uploads per source
    std::map<std::string, json> uploads;            // by id

    // Last, so that it stops serving before the rest goes.
    FakeSite site;

    void record(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        // One compact line per request; replace turns invalid UTF-8, such as a gzip body, into
        // replacement characters instead of throwing.
        log << log_line(request).dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        log.flush();
    }

    // Member functions such as &Impl::authorize fit the handler type and are called on *this.
    void serve(std::string method, std::string path,
               std::function<FakeResponse(Impl&, const RecordedRequest&)> handler) {
        site.on(std::move(method), std::move(path), [this, handler](const RecordedRequest& request) {
            record(request);
            return handler(*this, request);
        });
    }

    // Only the exact header "Bearer " plus this site's token counts.
    bool signed_in(const RecordedRequest& request) const {
        return request.header("Authorization") == "Bearer " + token;
    }

    void route() {
        serve("GET", "/link/authorize", &Impl::authorize);
        serve("GET", "/link/done", [](Impl&, const RecordedRequest& request) {
            return html(200, "<!doctype html><title>Brondal</title><p>Sign-in " +
                                 request.query_value("result").value_or("?") +
                                 ". You can close this tab.</p>");
        });
        serve("GET", "/me", [](Impl&, const RecordedRequest&) {
            return html(200, "<!doctype html><title>My data</title><p>Aldric</p>");
        });
        serve("POST", "/api/uploader/token", &Impl::exchange);
        serve("GET", "/api/me", [](Impl& self, const RecordedRequest& request) {
            if (!self.signed_in(request)) return error(401, "Unauthenticated.");
            return json_response(200, json{{"battletag", BATTLETAG}, {"id", 42}}.dump());
        });
        for (const auto& [path, source] : SYNC_PATHS)
            serve("GET", path, [source](Impl& self, const RecordedRequest& request) {
                return self.sync_state(source, request);
            });
        for (const auto& [path, source] : UPLOAD_PATHS)
            serve("POST", path, [source](Impl& self, const RecordedRequest& request) {
                return self.upload(source, request);
            });
        serve("GET", "/api/upload-status", &Impl::upload_status);
        // No manifest gives 204, which is also what follows once package() has renamed it.
        serve("GET", "/uploader/latest.json", [](Impl& self, const RecordedRequest&) {
            auto manifest = read_file(self.folder / "update" / "latest.json");
            if (!manifest) return FakeResponse{204, "", "text/plain", {}, {}, {}};
            return json_response(200, *manifest);
        });
        // Paths without a route are logged here too, then tried as release packages.
        site.otherwise([this](const RecordedRequest& request) {
            record(request);
            return package(request);
        });
    }

    FakeResponse authorize(const RecordedRequest& request) {
        auto port = request.query_value("port");
        auto challenge = request.query_value("challenge");
        auto state = request.query_value("state");
        // Missing port, challenge or state gives 400 and no code is issued.
        if (!port || !challenge || !state) return html(400, "<p>This sign-in link is incomplete.</p>");
        const std::string code = random_text(16);
        {
            std::lock_guard lock(mutex);
            challenges[code] = *challenge;
        }
        // The user approves at once; the state goes back as the browser would carry it, encoded.
        std::string encoded_state;
        // Unreserved characters stay as they are and every other byte becomes %XX; for example, a
        // space (0x20) gives HEX[2] and HEX[0], so "a b" is sent as "a%20b".
        for (unsigned char c : *state) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                encoded_state += static_cast<char>(c);
            } else {
                constexpr std::string_view HEX = "0123456789ABCDEF";
                encoded_state += {'%', HEX[c >> 4], HEX[c & 15]};
            }
        }
        FakeResponse back = html(302, "<p>Redirecting to the uploader…</p>");
        // The redirect leads to the uploader's loopback listener on the port it named, carrying
        // the new code and the state back.
        back.headers = {
            {"Location", "http://127.0.0.1:" + *port + "/callback?code=" + code + "&state=" + encoded_state},
            {"Cache-Control", "no-store"}};
        return back;
    }

    FakeResponse exchange(const RecordedRequest& request) {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("code") || !body.contains("verifier") ||
            !body["code"].is_string() || !body["verifier"].is_string())
            return error(400, "invalid_request");
        std::string challenge;
        {
            std::lock_guard lock(mutex);
            auto found = challenges.find(body["code"].get<std::string>());
            if (found == challenges.end()) return error(400, "invalid_grant");
            challenge = found->second;
            // The code is erased before the verifier is checked, so a wrong verifier also spends
            // it.
            challenges.erase(found);  // a code is good once
        }
        // The verifier passes only if the base64url of its SHA-256 equals the challenge stored at
        // authorize.
        if (base64url_encode(sha256(body["verifier"].get<std::string>())) != challenge)
            return error(400, "invalid_grant");
        FakeResponse answer = json_response(
            200, json{{"access_token", token}, {"token_type", "Bearer"}, {"battletag", BATTLETAG}}.dump());
        answer.content_type = "application/json; charset=utf-8";
        return answer;
    }

    FakeResponse sync_state(const std::string& source, const RecordedRequest& request) {
        if (!signed_in(request)) return error(401, "Unauthenticated.");
        int index = 0;
        {
            std::lock_guard lock(mutex);
            // The number of accepted uploads picks the file; the lock is released before any file
            // is read.
            index = accepted[source];
        }
        // After two accepted stats uploads it tries stats.2.json, then stats.1.json, then
        // stats.0.json, and answers null when none exists.
        for (; index >= 0; --index) {
            auto state = read_file(folder / "sync" / (source + "." + std::to_string(index) + ".json"));
            if (state) return json_response(200, *state);
        }
        return json_response(200, "null");
    }

    FakeResponse upload(const std::string& source, const RecordedRequest& request) {
        if (!signed_in(request)) return error(401, "Unauthenticated.");
        // This checks the header only; the body is then parsed as JSON.
        if (request.header("Content-Encoding") != "gzip") return error(415, "Uploads are gzip-compressed.");
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("characters") || !body["characters"].is_array())
            return json_response(
                422, R"({"message":"The upload is not valid.","errors":{"characters":["missing"]}})");
        std::lock_guard lock(mutex);
        ++accepted[source];
        // Numbers run across all sources, so a guild upload that follows one stats upload gets
        // "guild-2".
        const std::string id = source + "-" + std::to_string(uploads.size() + 1);
        json status = {
            {"id", id}, {"status", "pending"}, {"url", site.url() + "/api/upload-status?id=" + id}};
        uploads[id] = status;
        // The answer says pending, but the stored record is already processed, so the first status
        // request sees the result with charactersCount.
        uploads[id]["status"] = "processed";
        uploads[id]["charactersCount"] = body["characters"].size();
        uploads[id]["rejections"] = json::object();
        uploads[id]["conflicts"] = json::array();
        uploads[id]["error"] = nullptr;
        uploads[id]["gapsCount"] = 0;
        return json_response(202, status.dump());
    }

    FakeResponse upload_status(const RecordedRequest& request) {
        if (!signed_in(request)) return error(401, "Unauthenticated.");
        std::lock_guard lock(mutex);
        // A request without an id looks up the empty string and gets 404.
        auto found = uploads.find(request.query_value("id").value_or(""));
        if (found == uploads.end()) return error(404, "No such upload.");
        return json_response(200, found->second.dump());
    }

    // A release package of the update host; its download withdraws the offer.
    FakeResponse package(const RecordedRequest& request) {
        constexpr std::string_view PREFIX = "/uploader/";
        // std::min keeps substr in range for paths shorter than the prefix.
        const std::string name = request.path.substr(std::min(request.path.size(), PREFIX.size()));
        // Only a plain file name directly under /uploader/ is served; empty names, nested paths
        // and names starting with a dot, such as "..", get 404.
        if (request.method != "GET" || !request.path.starts_with(PREFIX) || name.empty() ||
            name.find('/') != std::string::npos || name.starts_with("."))
            return html(404, "<p>Not found</p>");
        auto bytes = read_file(folder / "update" / name);
        if (!bytes) return html(404, "<p>Not found</p>");
        std::error_code ignored;
        // The error code is ignored so a second download, after the manifest is already renamed,
        // still succeeds.
        fs::rename(folder / "update" / "latest.json", folder / "update" / "latest.json.served", ignored);
        return FakeResponse{200, std::move(*bytes), "application/octet-stream", {}, {}, {}};
    }
};

DesktopSite::DesktopSite(fs::path folder) : impl_(std::make_unique<Impl>(std::move(folder))) {}

DesktopSite::~DesktopSite() = default;

std::string DesktopSite::url() const {
    return impl_->site.url();
}

}  // namespace brondal::tests
