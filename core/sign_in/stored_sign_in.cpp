#include "core/sign_in/stored_sign_in.hpp"

#include <utility>

#include "core/api/records.hpp"

namespace brondal::core {
namespace {

using platform::CredentialError;

constexpr AccountStatus SIGNED_OUT{false, std::nullopt, false, std::nullopt};

Expected<Me, ApiError> fetch_me(ApiClient& client) {
    const Request request = TRY(client.authorize(Request{Method::Get, client.api_url("/me"), {}, {}}));
    Response response = TRY(client.send(request));
    const Response checked = TRY(check_response(std::move(response)));
    return read_answer(checked, read_me);
}

// `opening` followed by the store's own words, as one sentence.
std::string with_reason(std::string_view opening, std::string_view reason) {
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.remove_suffix(1);
    std::string sentence(opening);
    if (!reason.empty()) sentence.append(": ").append(reason);
    return sentence + ".";
}

bool keychain_cannot_tell(const CredentialError& error) {
    switch (error.kind) {
        case CredentialError::Kind::Locked:
        case CredentialError::Kind::StoreUnavailable:
        case CredentialError::Kind::StoreFailure:
            return true;
        case CredentialError::Kind::NoCredential:
        case CredentialError::Kind::BadEncoding:
        case CredentialError::Kind::TooLong:
        case CredentialError::Kind::Invalid:
            return false;
    }
    return true;
}

AccountStatus keychain_trouble(std::string sentence) {
    return AccountStatus{false, std::nullopt, true, std::move(sentence)};
}

AccountStatus sign_out_unfinished(const CredentialError& error) {
    if (error.kind == CredentialError::Kind::Locked) {
        return keychain_trouble(
            "The keychain is locked, so signing out isn't finished. Unlock it to finish.");
    }
    return keychain_trouble(with_reason("Couldn't finish signing out in the keychain", error.detail));
}

// The user signed out here, but the keychain may have kept the token: remove it once the keychain lets go,
// which a read shows without asking the user to unlock anything.
AccountStatus finish_sign_out(AppState& state, const std::string& server_url,
                              const platform::CredentialEntry& entry) {
    if (!state.sign_outs.removal_pending(server_url)) return SIGNED_OUT;
    auto token = state.credentials.read(entry);
    if (!token && keychain_cannot_tell(token.error())) return sign_out_unfinished(token.error());
    if (token || token.error().kind == CredentialError::Kind::BadEncoding) {
        auto removed = state.credentials.remove(entry);
        if (!removed && keychain_cannot_tell(removed.error())) return sign_out_unfinished(removed.error());
    }
    state.sign_outs.removed(server_url);
    return SIGNED_OUT;
}

}  // namespace

std::optional<platform::CredentialEntry> sign_in_entry(std::string_view server_url) {
    auto entry = platform::CredentialEntry::create(KEYCHAIN_SERVICE, server_url);
    if (!entry) return std::nullopt;
    return std::move(entry).value();
}

Expected<std::optional<std::string>, CredentialError> load_sign_in(platform::CredentialStore& store,
                                                                   std::string_view server_url) {
    const std::optional<platform::CredentialEntry> entry = sign_in_entry(server_url);
    if (!entry) return std::nullopt;
    auto token = store.read(*entry);
    if (token) return std::optional<std::string>(std::move(token).value());
    if (keychain_cannot_tell(token.error())) return Unexpected(std::move(token).error());
    return std::nullopt;
}

std::string keychain_error_text(const CredentialError& error) {
    switch (error.kind) {
        case CredentialError::Kind::Locked:
            return "The keychain is locked. Unlock it to use your sign-in.";
        case CredentialError::Kind::StoreUnavailable:
            return with_reason("Couldn't reach the keychain", error.detail);
        default:
            return with_reason("The keychain couldn't read your sign-in", error.detail);
    }
}

ApiClient make_api_client(AppState& state) {
    const std::string server_url = settings_snapshot(state).serverUrl;
    ClientSignIn sign_in{std::nullopt, std::nullopt, state.sign_outs.current(server_url)};
    if (!*sign_in.withdrawn) {
        auto token = load_sign_in(state.credentials, server_url);
        if (token) {
            sign_in.token = std::move(*token);
        } else {
            sign_in.keychain_error = keychain_error_text(token.error());
        }
    }
    return ApiClient(server_url, std::move(sign_in));
}

AccountStatus get_account(AppState& state) {
    // The answer concerns this address, even when the user changes it while the request is under way.
    const std::string server_url = settings_snapshot(state).serverUrl;
    const std::optional<platform::CredentialEntry> entry = sign_in_entry(server_url);
    if (!entry) return SIGNED_OUT;
    const SignOuts::Flag withdrawn = state.sign_outs.current(server_url);
    if (*withdrawn) return finish_sign_out(state, server_url, *entry);
    auto token = state.credentials.read(*entry);
    if (!token) {
        // A store that is restarting or locked can't tell whether a sign-in is there, and what it holds
        // must outlive it, as it outlives a site that can't be reached.
        if (keychain_cannot_tell(token.error())) return keychain_trouble(keychain_error_text(token.error()));
        // Of no use to anyone; a failed removal changes nothing for the page. Nothing else is removed: a
        // removal now could only meet a sign-in that has just been stored.
        if (token.error().kind == CredentialError::Kind::BadEncoding) (void)state.credentials.remove(*entry);
        return SIGNED_OUT;
    }
    ApiClient client(server_url, ClientSignIn{std::move(token).value(), std::nullopt, withdrawn});
    auto me = fetch_me(client);
    // A sign-out while the site answered outweighs the answer.
    if (*withdrawn) return finish_sign_out(state, server_url, *entry);
    if (me) return AccountStatus{true, std::move(me->battletag), false, std::nullopt};
    if (me.error().is<ApiError::SignedOut>()) {
        // The site no longer takes this token; a failed removal changes nothing for the page.
        (void)state.credentials.remove(*entry);
        return SIGNED_OUT;
    }
    auto stored = load_sign_in(state.credentials, server_url);
    if (!stored) return keychain_trouble(keychain_error_text(stored.error()));
    return AccountStatus{stored->has_value(), std::nullopt, true, std::nullopt};
}

Expected<void, CredentialError> withdraw_sign_in(AppState& state) {
    const std::string server_url = settings_snapshot(state).serverUrl;
    // Before the store is touched, so that no upload sends the token while the removal runs or after it
    // fails.
    state.sign_outs.sign_out(server_url);
    const std::optional<platform::CredentialEntry> entry = sign_in_entry(server_url);
    auto removed = entry ? state.credentials.remove(*entry) : Expected<void, CredentialError>{};
    if (!removed && removed.error().kind != CredentialError::Kind::NoCredential) {
        return Unexpected(std::move(removed).error());
    }
    state.sign_outs.removed(server_url);
    return {};
}

}  // namespace brondal::core
