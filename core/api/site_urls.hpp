#pragma once

// The addresses of the site's browser pages, and the origin test that guards the bearer token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/api_client.hpp"

namespace brondal::core {

// The user's data page: "{base}/me".
std::string my_data_url(const ApiClient& client);

// The browser sign-in page "{base}/link/authorize" with the query pairs port, challenge, state and, when
// given, os, form-encoded. None when the site address makes no absolute URL.
std::optional<std::string> authorize_url(const ApiClient& client, std::uint16_t port,
                                         std::string_view challenge, std::string_view state,
                                         std::optional<std::string_view> os);

// "{base}/link/done?result={result}", `result` put in as it is.
std::string done_url(const ApiClient& client, std::string_view result);

// Whether both are absolute URLs with the same scheme, host and port (a missing port is the scheme's).
bool same_origin(std::string_view a, std::string_view b);

}  // namespace brondal::core
