#include "core/sign_in/stored_sign_in.hpp"

#include <utility>

#include "core/api/records.hpp"

namespace brondal::core {
namespace {

using platform::CredentialError;

Expected<Me, ApiError> fetch_me(ApiClient& client) {
    const Request request = TRY(client.authorize(Request{Method::Get, client.api_url("/me"), {}, {}}));
    Response response = TRY(client.send(request));
    const Response checked = TRY(check_response(std::move(response)));
    return read_answer(checked, read_me);
}

}  // namespace

std::optional<platform::CredentialEntry> sign_in_entry(std::string_view server_url) {
    auto entry = platform::CredentialEntry::create(KEYCHAIN_SERVICE, server_url);
    if (!entry) return std::nullopt;
    return std::move(entry).value();
}

std::optional<std::string> load_sign_in(platform::CredentialStore& store, std::string_view server_url) {
    const std::optional<platform::CredentialEntry> entry = sign_in_entry(server_url);
    if (!entry) return std::nullopt;
    auto token = store.read(*entry);
    if (!token) return std::nullopt;
    return std::move(token).value();
}

ApiClient make_api_client(AppState& state) {
    const std::string server_url = settings_snapshot(state).serverUrl;
    return ApiClient(server_url, load_sign_in(state.credentials, server_url));
}

AccountStatus get_account(AppState& state) {
    constexpr AccountStatus SIGNED_OUT{false, std::nullopt, false};
    // The answer concerns this address, even when the user changes it while the request is under way.
    const std::string server_url = settings_snapshot(state).serverUrl;
    const std::optional<platform::CredentialEntry> entry = sign_in_entry(server_url);
    if (!entry) return SIGNED_OUT;
    auto token = state.credentials.read(*entry);
    if (!token) {
        switch (token.error().kind) {
            case CredentialError::Kind::StoreUnavailable:
            case CredentialError::Kind::StoreFailure:
                // A store that is restarting or locked can't tell whether a sign-in is there, and what it
                // holds must outlive it, as it outlives a site that can't be reached.
                return AccountStatus{false, std::nullopt, true};
            case CredentialError::Kind::BadEncoding:
                // Of no use to anyone; a failed removal changes nothing for the page.
                (void)state.credentials.remove(*entry);
                break;
            case CredentialError::Kind::NoCredential:
            case CredentialError::Kind::TooLong:
            case CredentialError::Kind::Invalid:
                // Nothing to remove: a removal now could only meet a sign-in that has just been stored.
                break;
        }
        return SIGNED_OUT;
    }
    ApiClient client(server_url, std::move(token).value());
    auto me = fetch_me(client);
    if (me) return AccountStatus{true, std::move(me->battletag), false};
    if (me.error().is<ApiError::SignedOut>()) {
        // The site no longer takes this token; a failed removal changes nothing for the page.
        (void)state.credentials.remove(*entry);
        return SIGNED_OUT;
    }
    return AccountStatus{load_sign_in(state.credentials, server_url).has_value(), std::nullopt, true};
}

}  // namespace brondal::core
