/*
 * Drives route_call through the default table with three callers that differ in origin or window
 * label. Listed built-ins must pass only for "main" on the own origin, and unlisted, mis-cased or
 * padded names must be refused. Program commands must pass from the own origin in any window, and
 * a refusal must beat an admission.
 */
#include "app/web/config/page_permissions.hpp"

#include <gtest/gtest.h>

namespace brondal::web {
namespace {

TEST(RouteCall, AdmitsOnlyTheListedBuiltInsFromTheMainWindowOnTheOwnOrigin) {
    const PagePermissions permissions = page_permissions();
    // Each of the other two callers differs from main in one thing only, so one mismatch alone
    // must be enough to refuse a built-in.
    const Caller main{true, "main"};
    const Caller other_window{true, "settings"};
    const Caller other_origin{false, "main"};
    struct Case {
        const char* name;
        Caller caller;
        CallRoute route;
    };
    // Names match exactly: "Event|listen" and a trailing space are refused, and "|" counts as a
    // built-in but is not listed.
    const Case cases[] = {
        {"event|listen", main, CallRoute::BuiltIn},
        {"event|unlisten", main, CallRoute::BuiltIn},
        {"event|emit", main, CallRoute::BuiltIn},
        {"dialog|open", main, CallRoute::BuiltIn},
        {"window|is_visible", main, CallRoute::BuiltIn},
        {"window|inner_size", main, CallRoute::BuiltIn},
        {"window|announce", main, CallRoute::BuiltIn},
        {"window|announce", other_window, CallRoute::Refused},
        {"window|announce", other_origin, CallRoute::Refused},
        {"app|version", main, CallRoute::BuiltIn},
        {"notification|notify", main, CallRoute::Refused},
        {"opener|open_url", main, CallRoute::Refused},
        {"autostart|enable", main, CallRoute::Refused},
        {"updater|check", main, CallRoute::Refused},
        {"dialog|message", main, CallRoute::Refused},
        {"dialog|save", main, CallRoute::Refused},
        {"window|hide", main, CallRoute::Refused},
        {"window|set_size", main, CallRoute::Refused},
        {"app|exit", main, CallRoute::Refused},
        {"Event|listen", main, CallRoute::Refused},
        {"event|listen ", main, CallRoute::Refused},
        {"|", main, CallRoute::Refused},
        {"event|listen", other_window, CallRoute::Refused},
        {"event|listen", other_origin, CallRoute::Refused},
        {"get_overview", main, CallRoute::ProgramCommand},
        {"no_such_command", main, CallRoute::ProgramCommand},
        {"get_overview", other_window, CallRoute::ProgramCommand},
        {"get_overview", other_origin, CallRoute::Refused},
        {"upload", other_origin, CallRoute::Refused},
    };
    // The message names the call and the caller, so a failing case can be told apart from the
    // others.
    for (const Case& c : cases) {
        EXPECT_EQ(route_call(permissions, c.name, c.caller), c.route)
            << c.name << " from " << c.caller.window_label << (c.caller.own_origin ? " (own)" : " (other)");
    }
}

TEST(RouteCall, ARefusedEntryHoldsForEveryWindow) {
    PagePermissions permissions = page_permissions();
    // The refusal lists only the window "other", yet a main-window call is still refused because
    // refusals ignore the window; names that are not refused stay admitted.
    permissions.refused["event|emit"].push_back(AccessEntry{true, {"other"}});
    EXPECT_EQ(route_call(permissions, "event|emit", Caller{true, "main"}), CallRoute::Refused);
    EXPECT_EQ(route_call(permissions, "event|listen", Caller{true, "main"}), CallRoute::BuiltIn);
}

TEST(AclRefusal, NamesTheCall) {
    // The name is inserted verbatim into the fixed message.
    EXPECT_EQ(acl_refusal("notification|notify"), "Command notification|notify not allowed by ACL");
}

}  // namespace
}  // namespace brondal::web
