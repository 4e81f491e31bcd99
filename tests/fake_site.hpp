#pragma once

// A scripted stand-in for the Brondal site: a real HTTP server on 127.0.0.1 at a port the system picks,
// serving from its own threads, over TLS when asked. Each test says what every method and path answers;
// the site records every request it gets, gzip bodies already unpacked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/self_signed.hpp"

namespace brondal::tests {

struct RecordedRequest {
    std::string method;
    std::string path;                                          // without the query
    std::vector<std::pair<std::string, std::string>> query;    // decoded pairs, in key order
    std::vector<std::pair<std::string, std::string>> headers;  // in name order, names as sent
    std::string body;  // unpacked when sent with Content-Encoding gzip

    // The value of the first header of that name, in any letter case.
    std::optional<std::string> header(std::string_view name) const;
    // The value of the first query pair of that key.
    std::optional<std::string> query_value(std::string_view key) const;
};

struct FakeResponse {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long before the head is sent.
    std::chrono::milliseconds delay{0};
    // Sends the body in two chunks (chunked transfer coding) and waits this long between them.
    std::optional<std::chrono::milliseconds> pause_in_body;
    // Sends the body again and again (chunked) until the client stops reading; it never ends.
    bool endless = false;
    // Sends the body one byte at a time, waiting this long before each, round and round; it never ends.
    std::optional<std::chrono::milliseconds> trickle{};
};

enum class TlsVersion { V1_0, V1_1, V1_2, V1_3 };

// What a site over TLS shows and speaks. Versions below 1.2 are spoken only at OpenSSL's lowest security
// level, which the site then takes for itself.
struct SiteTls {
    SelfSigned identity;
    TlsVersion lowest = TlsVersion::V1_2;
    TlsVersion highest = TlsVersion::V1_3;
};

// Shorthand for a JSON answer.
FakeResponse json_response(int status, std::string body);

class FakeSite {
  public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    // Starts serving; ends the program when no port can be bound.
    FakeSite();
    explicit FakeSite(const SiteTls& tls);
    // Stops serving; answers that are still waiting end at once.
    ~FakeSite();
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    // "http://127.0.0.1:{port}" (https over TLS), the site address to give a client.
    std::string url() const;
    std::uint16_t port() const;

    // What `method` on `path` answers from now on; requests without a script get 404 with an empty body.
    void on(std::string method, std::string path, Handler handler);
    void on(std::string method, std::string path, FakeResponse response);
    // Answers in turn, the last one again once they run out.
    void on_sequence(std::string method, std::string path, std::vector<FakeResponse> responses);
    // What a request that no script matches answers from now on, in place of the empty 404.
    void otherwise(Handler handler);

    // Every request received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    // "METHOD path" of every request from the `from`-th one on, in order of arrival.
    std::vector<std::string> request_lines(std::size_t from = 0) const;

  private:
    void start();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brondal::tests
