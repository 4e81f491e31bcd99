#pragma once

// The answer of `get_account`.

#include <nlohmann/json.hpp>

#include "core/sign_in/stored_sign_in.hpp"

namespace brondal::app {

// Keys signedIn, battletag, offline, keychainError.
nlohmann::ordered_json serialize_account_status(const core::AccountStatus& status);

}  // namespace brondal::app
