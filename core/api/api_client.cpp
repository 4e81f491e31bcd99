/*
 * Implements the site API client and the steps that turn its answers into records or ApiError
 * values. A call goes authorize, send, check_response, then read_answer, as fetch_sync_state
 * shows. unreadable_body guards each body read with a SAX pass that counts JSON values before any
 * is kept. ApiClient holds the trimmed base address, the sign-in state and one HttpClient, whose
 * limits are set once in the constructor.
 */
#include "core/api/api_client.hpp"

#include <algorithm>

#include "common/fatal.hpp"
#include "common/gzip.hpp"
#include "common/strict_json.hpp"
#include "core/api/site_urls.hpp"

namespace brondal::core {

namespace {

// Trimming lets api_url append "/api" without a doubled slash: "site//" becomes "site", then
// "site/api/me".
std::string trim_trailing_slashes(std::string_view base) {
    // A "/" byte is never part of a longer UTF-8 sequence, so this never cuts a character.
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string(base);
}

bool is_success(std::uint16_t status) {
    return status >= 200 && status <= 299;
}

Expected<nlohmann::json, std::string> read_any_json(std::string_view text) {
    return TRY(strict_json::parse(text, strict_json::Repeats::Keep)).to_json();
}

// Counts values and keys as nlohmann reads them, without keeping any; stops the read past the limit.
class ValueCounter final : public nlohmann::json_sax<nlohmann::json> {
  public:
    // Each scalar, key and opening of an object or array counts one, and closings count none, so
    // "[1,1]" counts three. A false return stops sax_parse.
    bool null() override { return count(); }
    bool boolean(bool) override { return count(); }
    bool number_integer(number_integer_t) override { return count(); }
    bool number_unsigned(number_unsigned_t) override { return count(); }
    bool number_float(number_float_t, const string_t&) override { return count(); }
    bool string(string_t&) override { return count(); }
    bool binary(binary_t&) override { return count(); }
    bool start_object(std::size_t) override { return count(); }
    bool key(string_t&) override { return count(); }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return count(); }
    bool end_array() override { return true; }
    // Invalid JSON stops the pass before the limit, so over_limit stays false for it.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool over_limit() const { return values_ > MAX_ANSWER_VALUES; }

  private:
    // values_ still rises on the call that crosses the limit, which is what makes over_limit true
    // afterwards.
    bool count() { return ++values_ <= MAX_ANSWER_VALUES; }

    std::uint64_t values_ = 0;
};

}  // namespace

ApiClient::ApiClient(std::string_view base, ClientSignIn sign_in, std::chrono::milliseconds timeout)
    : base_(trim_trailing_slashes(base)),
      sign_in_(std::move(sign_in)),
      http_(USER_AGENT, HttpLimits{.total = std::max(timeout, std::chrono::milliseconds(1)),
                                   .max_body = MAX_ANSWER_BYTES}) {}

ApiClient::ApiClient(std::string_view base, std::optional<std::string> token,
                     std::chrono::milliseconds timeout)
    : ApiClient(base, ClientSignIn{std::move(token), std::nullopt, nullptr}, timeout) {}

std::string ApiClient::api_url(std::string_view path) const {
    return base_ + "/api" + std::string(path);
}

Expected<Request, ApiError> ApiClient::authorize(Request request) const {
    // The order sets precedence: a withdrawn token gives SignedOut even when the keychain failed,
    // and a keychain failure wins over a missing token.
    if (sign_in_.withdrawn && *sign_in_.withdrawn) return Unexpected(ApiError{ApiError::SignedOut{}});
    if (sign_in_.keychain_error) return Unexpected(ApiError{ApiError::Keychain{*sign_in_.keychain_error}});
    if (!sign_in_.token) return Unexpected(ApiError{ApiError::SignedOut{}});
    if (same_origin(request.url, base_)) {
        request.headers.push_back({"Authorization", "Bearer " + *sign_in_.token});
    }
    // Accept goes on every request, unlike Authorization, which depends on same_origin holding for
    // the request URL and base_.
    request.headers.push_back({"Accept", "application/json"});
    return request;
}

Expected<Response, ApiError> ApiClient::send(const Request& request) {
    auto response = http_.send(request);
    // Only a failure to get an answer is an error here; any status at all comes back as a
    // Response.
    if (!response) return Unexpected(ApiError{ApiError::Network{std::move(response).error()}});
    return std::move(response).value();
}

Expected<Response, ApiError> check_response(Response response) {
    if (is_success(response.status)) return response;
    // A body that is not the error record never hides the status; it only leaves the message empty.
    Body body = unreadable_body(response) ? Body{} : read_body(response.body).value_or(Body{});
    switch (response.status) {
        case 400:
        case 413:
        case 422:
            return Unexpected(ApiError{ApiError::Rejected{std::move(body)}});
        case 401:
        case 403:
            return Unexpected(ApiError{ApiError::SignedOut{}});
        case 429:
            return Unexpected(ApiError{ApiError::Busy{}});
        default:
            // Any status not listed, such as 404 or 500, keeps its code in Status.
            return Unexpected(ApiError{ApiError::Status{response.status, body.message}});
    }
}

std::optional<ApiError> unreadable_body(const Response& response) {
    std::string_view description;
    if (!response.body_complete) {
        description = "request or response body error";
    } else {
        // Text that is no JSON stops the count early; its reader gives the decoding error.
        ValueCounter counter;
        // The whole body is scanned once here before any reader parses it again, so an oversized
        // answer is refused without being built.
        nlohmann::json::sax_parse(response.body, &counter);
        if (!counter.over_limit()) return std::nullopt;
        description = "response body holds too many values";
    }
    return ApiError{ApiError::Network{failure_text(description, response.url)}};
}

ApiError undecodable_answer(const Response& response) {
    return ApiError{ApiError::Network{failure_text("error decoding response body", response.url)}};
}

std::string gzip_body(std::string_view bytes) {
    auto stream = gzip_compress(bytes);
    // gzip_compress failing on an in-memory buffer ends the program through fatal.
    if (!stream) fatal("writing to memory can't fail");
    return std::move(*stream);
}

Expected<nlohmann::json, ApiError> fetch_sync_state(ApiClient& client, const sources::Source& source) {
    Request request;
    request.url = client.api_url(source.sync_state_path());
    // Authorization runs first, so a signed-out client sends nothing, and the status is checked
    // before read_answer reads the body.
    const auto authorized = TRY(client.authorize(std::move(request)));
    auto answer = TRY(client.send(authorized));
    const auto response = TRY(check_response(std::move(answer)));
    return read_answer(response, read_any_json);
}

}  // namespace brondal::core
