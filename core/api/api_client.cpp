#include "core/api/api_client.hpp"

#include "common/fatal.hpp"
#include "common/gzip.hpp"
#include "common/strict_json.hpp"
#include "core/api/site_urls.hpp"

namespace brondal::core {

namespace {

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

}  // namespace

ApiClient::ApiClient(std::string_view base, std::optional<std::string> token,
                     std::chrono::milliseconds timeout)
    : base_(trim_trailing_slashes(base)), token_(std::move(token)), http_(USER_AGENT, timeout) {}

std::string ApiClient::api_url(std::string_view path) const {
    return base_ + "/api" + std::string(path);
}

Expected<Request, ApiError> ApiClient::authorize(Request request) const {
    if (!token_) return Unexpected(ApiError{ApiError::SignedOut{}});
    if (same_origin(request.url, base_)) request.headers.push_back({"Authorization", "Bearer " + *token_});
    request.headers.push_back({"Accept", "application/json"});
    return request;
}

Expected<Response, ApiError> ApiClient::send(const Request& request) {
    auto response = http_.send(request);
    if (!response) return Unexpected(ApiError{ApiError::Network{std::move(response).error()}});
    return std::move(response).value();
}

Expected<Response, ApiError> check_response(Response response) {
    if (is_success(response.status)) return response;
    // A body that is not the error record never hides the status; it only leaves the message empty.
    Body body = response.body_complete ? read_body(response.body).value_or(Body{}) : Body{};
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
            return Unexpected(ApiError{ApiError::Status{response.status, body.message}});
    }
}

ApiError unreadable_answer(const Response& response) {
    const std::string_view description =
        response.body_complete ? "error decoding response body" : "request or response body error";
    return ApiError{ApiError::Network{failure_text(description, response.url)}};
}

std::string gzip_body(std::string_view bytes) {
    auto stream = gzip_compress(bytes);
    if (!stream) fatal("writing to memory can't fail");
    return std::move(*stream);
}

Expected<nlohmann::json, ApiError> fetch_sync_state(ApiClient& client, const sources::Source& source) {
    Request request;
    request.url = client.api_url(source.sync_state_path());
    const auto authorized = TRY(client.authorize(std::move(request)));
    auto answer = TRY(client.send(authorized));
    const auto response = TRY(check_response(std::move(answer)));
    return read_answer(response, read_any_json);
}

}  // namespace brondal::core
