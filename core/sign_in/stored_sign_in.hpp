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

// The token stored for `server_url`. None when nothing usable is stored: no entry can be made for the
// address, nothing is stored under it, or what is stored is not text. The store's error when it can't
// tell (locked, unreachable, failing).
Expected<std::optional<std::string>, platform::CredentialError> load_sign_in(platform::CredentialStore& store,
                                                                             std::string_view server_url);

// The sentence for the user when the keychain can't tell whether a sign-in is stored.
std::string keychain_error_text(const platform::CredentialError& error);

// A client for the current site address with the token stored for it, which it stops sending once the
// user signs out there. The settings lock is held only for the copy of the address, never while the
// store is read.
ApiClient make_api_client(AppState& state);

struct AccountStatus {
    bool signedIn = false;
    std::optional<std::string> battletag;
    // The site gave no usable answer (unreachable, or an error other than signed out), or the keychain
    // gave none.
    bool offline = false;
    // The keychain couldn't tell whether a sign-in is stored, or couldn't finish a sign-out: the sentence
    // for the user. None whenever the keychain answered.
    std::optional<std::string> keychainError{};

    friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

// Asks the site who is signed in, with the token stored for the current address. The entry of that
// address is removed only when it is of no use: the site refuses its token, what is stored can't be read
// as a token, or the user signed out there and the keychain has let go of it only now. A keychain that
// can't tell removes nothing and answers with its sentence, never as signed out.
AccountStatus get_account(AppState& state);

// Signs out of the current address: from the moment it is called no client sends that address's token,
// then the token is removed from the store, which asks the user to unlock it where it is locked. The
// store's error when a token may still be stored.
Expected<void, platform::CredentialError> withdraw_sign_in(AppState& state);

}  // namespace brondal::core
