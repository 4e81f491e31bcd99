#pragma once

// An HTTP client over one libcurl easy handle, so that the reads of one flow reuse their connections. A
// POST changes something at the site, so it goes out on a connection of its own that closes after it:
// libcurl sends a request again by itself only when a reused connection dies under it. The client follows
// no redirect unless its limits allow some, speaks TLS 1.2 or newer only, to the site and to an HTTPS proxy,
// and writes no diagnostics (the bearer token must never reach a log).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace brondal::core {

enum class Method { Get, Post };

struct Header {
    std::string name;
    std::string value;
};

// Written `Request{Method::Post, url}` and filled in from there.
struct Request {
    Method method = Method::Get;
    std::string url{};
    std::vector<Header> headers{};
    std::string body{};  // sent only with Post
};

struct Response {
    std::uint16_t status = 0;
    std::string body;
    // False when the body broke off after the head had arrived (time limit, lost connection).
    bool body_complete = true;
    std::string url;  // the address that answered: the request's own, or where its redirects led
};

// Bounds on each request of a client; zero sets no bound.
struct HttpLimits {
    // The whole request, reading the answer included.
    std::chrono::milliseconds total{0};
    // Name lookup, connection and TLS handshake.
    std::chrono::milliseconds connect{0};
    // The transfer ends when fewer than `stall_below` bytes a second arrive for this long (curl counts whole
    // seconds).
    std::chrono::seconds stall{0};
    std::uint32_t stall_below = 1;
    // A body that grows past this many bytes ends the request with an error.
    std::uint64_t max_body = 0;
    // Redirects (301, 302, 303, 307, 308 with a Location) followed for a GET, so that the answer and its
    // status are those at the end; one more fails the request, like one that cannot go where it points
    // (see `redirect_address`). Zero, unlike the bounds above, follows none: a redirect is the answer.
    unsigned max_redirects = 0;
};

// Takes each piece of an answer's body as it arrives, with the answer's status, in place of the response's
// `body`, so that a large body need not be in memory; false ends the transfer, which then shows as a body
// that broke off.
using BodySink = std::function<bool(std::uint16_t status, std::string_view piece)>;

class HttpClient {
  public:
    // Ends the program when libcurl refuses these settings, which it never does.
    HttpClient(std::string_view user_agent, std::chrono::milliseconds timeout);
    HttpClient(std::string_view user_agent, const HttpLimits& limits);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Trusts the certificates of this PEM text in place of the system's, for sites and HTTPS proxies alike:
    // tests' own.
    void trust_only(std::string_view certificates_pem);

    // The answer, whatever its status; the error is the description of why none arrived, with the address,
    // or of a body past the size limit.
    Expected<Response, std::string> send(const Request& request);
    // The same with every body, also those of the redirects followed, given to `sink`; the size limit counts
    // each body's bytes all the same.
    Expected<Response, std::string> send(const Request& request, const BodySink& sink);

  private:
    struct Handle;
    struct Exchange;
    Expected<Response, std::string> send(const Request& request, const BodySink* sink);
    Expected<Exchange, std::string> exchange(const Request& request, std::chrono::milliseconds time_left,
                                             const BodySink* sink);

    std::unique_ptr<Handle> handle_;
    HttpLimits limits_;
};

// The address that a redirect from `from` to the absolute `location` leads to, without user name or
// password; none when it may not be followed: to a scheme other than http or https, or from https down
// to http.
std::optional<std::string> redirect_address(std::string_view from, std::string_view location);

// The description of a failure as the client reports it: "{} for url ({})".
std::string failure_text(std::string_view description, std::string_view url);

}  // namespace brondal::core
