// Stand-ins for the command bodies that are not built yet: each answers that it isn't available.

#include "app/commands.hpp"

namespace brondal::app {
namespace {

// The one rejection text every command here answers with.
Unexpected<std::string> not_yet() {
    return Unexpected(std::string("This command isn't available yet."));
}

}  // namespace

// Each body ignores its arguments and rejects through not_yet. The dispatcher still answers every
// page call, with this text.
Expected<Overview, std::string> get_overview(core::AppState&) {
    return not_yet();
}
Expected<Overview, std::string> add_folder(App&, core::AppState&, const std::filesystem::path&) {
    return not_yet();
}
Expected<Overview, std::string> remove_folder(App&, core::AppState&, const std::filesystem::path&) {
    return not_yet();
}
Expected<Overview, std::string> set_server_url(App&, core::AppState&, const std::string&) {
    return not_yet();
}
Expected<void, std::string> set_auto_upload(App&, core::AppState&, bool) {
    return not_yet();
}
Expected<void, std::string> set_character_included(core::AppState&, const std::string&, const std::string&,
                                                   bool) {
    return not_yet();
}
Expected<BackgroundInfo, std::string> get_background(App&) {
    return not_yet();
}
Expected<void, std::string> set_start_at_login(App&, bool) {
    return not_yet();
}
Expected<void, std::string> open_my_data(App&, core::AppState&) {
    return not_yet();
}
Expected<void, std::string> sign_in_cancel(core::AppState&) {
    return not_yet();
}
Expected<void, std::string> sign_out(core::AppState&) {
    return not_yet();
}
// Same signature as check_for_update in app/commands/update_commands.cpp, in the same namespace. A
// program can link only one of the two definitions.
Expected<std::optional<UpdateInfo>, std::string> check_for_update(App&, PendingUpdate&) {
    return not_yet();
}
// Unlike the real install, this one never takes the install lock or reads the pending offer.
Expected<void, std::string> install_update(App&, core::AppState&, PendingUpdate&) {
    return not_yet();
}

}  // namespace brondal::app
