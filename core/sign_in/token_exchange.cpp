#include "core/sign_in/token_exchange.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace brondal::core {

Expected<SignedIn, ApiError> exchange_code(ApiClient& client, std::string_view code,
                                           std::string_view verifier) {
    nlohmann::ordered_json body = {{"code", code}, {"verifier", verifier}};
    Request request{
        .method = Method::Post,
        .url = client.api_url("/uploader/token"),
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
        .body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
    };
    Response response = TRY(client.send(request));
    // The site says no more than this about a code it refuses, so its body is not read.
    if (response.status == 400)
        return Unexpected(ApiError{ApiError::Status{400, std::string(TOKEN_REFUSED_TEXT)}});
    response = TRY(check_response(std::move(response)));
    return read_answer(response, read_signed_in);
}

}  // namespace brondal::core
