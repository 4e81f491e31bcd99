#pragma once

// An HTTP client over one libcurl easy handle, so that the connections of one flow are reused. It follows
// no redirect and writes no diagnostics (the bearer token must never reach a log).

#include <chrono>
#include <cstdint>
#include <memory>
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
    std::string url;  // the request's address
};

// Bounds on each request of a client; zero sets no bound.
struct HttpLimits {
    // The whole request, reading the answer included.
    std::chrono::milliseconds total{0};
    // Name lookup, connection and TLS handshake.
    std::chrono::milliseconds connect{0};
    // The transfer ends when less than one byte a second arrives for this long (curl counts whole seconds).
    std::chrono::seconds stall{0};
    // A body that grows past this many bytes ends the request with an error.
    std::uint64_t max_body = 0;
};

class HttpClient {
  public:
    // Ends the program when libcurl refuses these settings, which it never does.
    HttpClient(std::string_view user_agent, std::chrono::milliseconds timeout);
    HttpClient(std::string_view user_agent, const HttpLimits& limits);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // The answer, whatever its status; the error is the description of why none arrived, with the address,
    // or of a body past the size limit.
    Expected<Response, std::string> send(const Request& request);

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::uint64_t max_body_ = 0;
};

// The description of a failure as the client reports it: "{} for url ({})".
std::string failure_text(std::string_view description, std::string_view url);

}  // namespace brondal::core
