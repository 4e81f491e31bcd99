#pragma once

#include <string_view>

#include "common/expected.hpp"
#include "core/api/api_client.hpp"
#include "core/api/records.hpp"

namespace brondal::core {

inline constexpr std::string_view TOKEN_REFUSED_TEXT = "The site didn't accept the sign-in. Try again.";

// Trades the browser's one-time code and the PKCE verifier for an access token. Sent without a token.
Expected<SignedIn, ApiError> exchange_code(ApiClient& client, std::string_view code,
                                           std::string_view verifier);

}  // namespace brondal::core
