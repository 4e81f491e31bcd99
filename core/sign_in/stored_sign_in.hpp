#pragma once

// The site's access token in the credential store, one entry per site address, and the account status
// that the page shows. Nothing of the token is kept in memory between operations: every user reads it
// from the store again.

#include <optional>
#include <string>
#include <string_view>

#include "core/api/api_client.hpp"
#include "core/state/app_state.hpp"
#include "platform/credential_store.hpp"

namespace brondal::core {

inline constexpr std::string_view KEYCHAIN_SERVICE = "com.brondal.uploader";

// The entry of `server_url`, exactly as the settings hold it; none when the store can't hold such a name.
std::optional<platform::CredentialEntry> sign_in_entry(std::string_view server_url);

// The token stored for `server_url`; none when nothing usable is stored or the store can't be read.
std::optional<std::string> load_sign_in(platform::CredentialStore& store, std::string_view server_url);

// A client for the current site address with the token stored for it. The settings lock is held only
// for the copy of the address, never while the store is read.
ApiClient make_api_client(AppState& state);

struct AccountStatus {
    bool signedIn = false;
    std::optional<std::string> battletag;
    // The site gave no usable answer: unreachable, or an error other than signed out.
    bool offline = false;

    friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

// Asks the site who is signed in, with the token stored for the current address. The entry of that
// address is removed only when it is of no use: the site refuses its token, or what is stored can't be
// read as a token. A store that can't be reached removes nothing and answers as an unreachable site does.
AccountStatus get_account(AppState& state);

}  // namespace brondal::core
