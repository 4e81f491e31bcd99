#pragma once

// The site API client of one flow: the site address, the stored token and one HTTP client.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "core/api/api_error.hpp"
#include "core/api/http_client.hpp"
#include "sources/source.hpp"

namespace brondal::core {

inline const std::string USER_AGENT = "BrondalUploader/" + std::string(sources::CLIENT_VERSION);
// The limit on each request as a whole, reading its answer included.
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT = std::chrono::seconds(60);

class ApiClient {
  public:
    // `base` loses every trailing "/"; `timeout` is REQUEST_TIMEOUT except in tests.
    ApiClient(std::string_view base, std::optional<std::string> token,
              std::chrono::milliseconds timeout = REQUEST_TIMEOUT);

    const std::string& base() const { return base_; }

    // "{base}/api{path}"; `path` begins with "/".
    std::string api_url(std::string_view path) const;

    // Adds the bearer token and `Accept`; without a token nothing may be sent and this gives SignedOut.
    // The token goes only to the site address's own origin: an address elsewhere gets no Authorization.
    Expected<Request, ApiError> authorize(Request request) const;

    // Sends the request and reads the whole answer; only a failure to get one is an error (Network).
    Expected<Response, ApiError> send(const Request& request);

  private:
    std::string base_;
    std::optional<std::string> token_;
    HttpClient http_;
};

// Passes a 200-299 answer through unread; maps every other status to its error.
Expected<Response, ApiError> check_response(Response response);

// The error of a 200-299 answer whose body did not arrive whole or is not the record the caller reads.
ApiError unreadable_answer(const Response& response);

// The record in a 200-299 answer's body, as read by `reader` (read_signed_in, read_me, ...).
template <typename Record>
Expected<Record, ApiError> read_answer(const Response& response,
                                       Expected<Record, std::string> (*reader)(std::string_view)) {
    if (!response.body_complete) return Unexpected(unreadable_answer(response));
    auto record = reader(response.body);
    if (!record) return Unexpected(unreadable_answer(response));
    return std::move(record).value();
}

// One upload body as a gzip stream.
std::string gzip_body(std::string_view bytes);

// The site's sync state of `source`, uninterpreted (JSON null: the site holds nothing).
Expected<nlohmann::json, ApiError> fetch_sync_state(ApiClient& client, const sources::Source& source);

}  // namespace brondal::core
