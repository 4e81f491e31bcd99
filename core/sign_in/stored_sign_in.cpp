#include "core/sign_in/stored_sign_in.hpp"

#include <utility>

#include "core/api/records.hpp"

namespace brondal::core {
namespace {

ApiClient client_for(AppState& state, const std::string& server_url) {
    return ApiClient(server_url, load_sign_in(state.credentials, server_url));
}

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
    return client_for(state, settings_snapshot(state).serverUrl);
}

AccountStatus get_account(AppState& state) {
    // The answer concerns this address, even when the user changes it while the request is under way.
    const std::string server_url = settings_snapshot(state).serverUrl;
    auto me = [&] {
        ApiClient client = client_for(state, server_url);
        return fetch_me(client);
    }();
    if (me) return AccountStatus{true, std::move(me->battletag), false};
    if (me.error().is<ApiError::SignedOut>()) {
        // Whatever is stored there is of no use any more; a failed removal changes nothing for the page.
        if (const auto entry = sign_in_entry(server_url)) (void)state.credentials.remove(*entry);
        return AccountStatus{false, std::nullopt, false};
    }
    return AccountStatus{load_sign_in(state.credentials, server_url).has_value(), std::nullopt, true};
}

}  // namespace brondal::core
