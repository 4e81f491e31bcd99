#pragma once

// The site API client of one flow: the site address, the stored token and one HTTP client.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
// The site's answers are records of a few kilobytes (a sync state holds one short entry per character of
// the user); an answer past this many bytes ends its request as a network error.
inline constexpr std::uint64_t MAX_ANSWER_BYTES = std::uint64_t{4} << 20;
// Parsed, a JSON value costs 60 to 130 bytes whatever its text, and "[1,1,...]" spends two bytes a value:
// an answer with more values than this is refused unparsed, which keeps its parsed form within twelve
// times MAX_ANSWER_BYTES. A sync state spends about 14 bytes a value, so some 30,000 characters fit.
inline constexpr std::uint64_t MAX_ANSWER_VALUES = MAX_ANSWER_BYTES / 16;

// What a client may send for the user.
struct ClientSignIn {
    // The stored token; none when nothing usable is stored.
    std::optional<std::string> token;
    // When the keychain couldn't tell whether a token is stored: the sentence that says why.
    std::optional<std::string> keychain_error;
    // Once it holds true (the user signed out), the client sends no token, whatever it holds.
    std::shared_ptr<const std::atomic<bool>> withdrawn;
};

class ApiClient {
  public:
    // `base` loses every trailing "/"; `timeout` is REQUEST_TIMEOUT except in tests.
    ApiClient(std::string_view base, ClientSignIn sign_in,
              std::chrono::milliseconds timeout = REQUEST_TIMEOUT);
    ApiClient(std::string_view base, std::optional<std::string> token,
              std::chrono::milliseconds timeout = REQUEST_TIMEOUT);

    const std::string& base() const { return base_; }

    // "{base}/api{path}"; `path` begins with "/".
    std::string api_url(std::string_view path) const;

    // Adds the bearer token and `Accept`. Without a token, or once it is withdrawn, nothing may be sent and
    // this gives SignedOut; Keychain when the keychain couldn't say whether one is stored.
    // The token goes only to the site address's own origin: an address elsewhere gets no Authorization.
    Expected<Request, ApiError> authorize(Request request) const;

    // Sends the request and reads the whole answer; only a failure to get one is an error (Network).
    Expected<Response, ApiError> send(const Request& request);

  private:
    std::string base_;
    ClientSignIn sign_in_;
    HttpClient http_;
};

// Passes a 200-299 answer through unread; maps every other status to its error.
Expected<Response, ApiError> check_response(Response response);

// Why a body cannot be read at all: it broke off, or holds more than MAX_ANSWER_VALUES JSON values.
std::optional<ApiError> unreadable_body(const Response& response);

// The error of a 200-299 answer whose body is not the record the caller reads.
ApiError undecodable_answer(const Response& response);

// The record in a 200-299 answer's body, as read by `reader` (read_signed_in, read_me, ...).
template <typename Record>
Expected<Record, ApiError> read_answer(const Response& response,
                                       Expected<Record, std::string> (*reader)(std::string_view)) {
    if (auto refused = unreadable_body(response)) return Unexpected(std::move(*refused));
    auto record = reader(response.body);
    if (!record) return Unexpected(undecodable_answer(response));
    return std::move(record).value();
}

// One upload body as a gzip stream.
std::string gzip_body(std::string_view bytes);

// The site's sync state of `source`, uninterpreted (JSON null: the site holds nothing).
Expected<nlohmann::json, ApiError> fetch_sync_state(ApiClient& client, const sources::Source& source);

}  // namespace brondal::core
