// The commands of the background settings, the user's page on the site and the stored sign-in.

#include "app/commands.hpp"
#include "app/tray.hpp"
#include "core/api/site_urls.hpp"
#include "core/sign_in/stored_sign_in.hpp"

namespace brondal::app {

Expected<BackgroundInfo, std::string> get_background(App& app) {
    // A failed launch-at-login query reads as off instead of failing the command.
    return BackgroundInfo{tray_exists(app), app.desktop().launch_at_login_enabled().value_or(false)};
}

Expected<void, std::string> set_start_at_login(App& app, bool enabled) {
    // The desktop's own error text follows the prefix unchanged.
    if (auto changed = app.desktop().set_launch_at_login(enabled); !changed)
        return Unexpected("Couldn't change starting with your computer: " + changed.error());
    return {};
}

Expected<void, std::string> open_my_data(App& app, core::AppState& state) {
    const std::string address = core::my_data_url(core::make_api_client(state));
    if (auto opened = app.desktop().open_url(address); !opened)
        return Unexpected("Couldn't open the browser: " + opened.error());
    return {};
}

Expected<void, std::string> sign_in_cancel(core::AppState& state) {
    // Only sets the flag; sign_out does not clear it again.
    state.sign_in_cancelled = true;
    return {};
}

Expected<void, std::string> sign_out(core::AppState& state) {
    // Only the entry for the current site address is withdrawn, and finding none stored is not a
    // failure.
    if (auto signed_out = core::withdraw_sign_in(state); !signed_out)
        return Unexpected("Couldn't remove the sign-in from the keychain: " + signed_out.error().to_text());
    return {};
}

}  // namespace brondal::app
