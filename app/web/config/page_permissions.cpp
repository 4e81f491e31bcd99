/*
 * Builds the page's permission table from a fixed list of built-in operation names, each admitted
 * for the main window on the own origin, and routes calls against it. Own-origin program commands
 * skip the table unless check_program_commands is set. For everything else, a refusal entry wins
 * over an admission.
 */
#include "app/web/config/page_permissions.hpp"

#include <algorithm>
#include <array>

namespace brondal::web {
namespace {

constexpr std::array ADMITTED_OPERATIONS = {
    "app|identifier",      "app|name",
    "app|version",         "dialog|open",
    "event|emit",          "event|listen",
    "event|unlisten",      "window|inner_size",
    "window|is_focused",   "window|is_maximized",
    "window|is_minimized", "window|is_visible",
    "window|outer_size",   "window|scale_factor",
    "window|title",        "window|announce",
};

bool matches(const AccessEntry& entry, const Caller& caller) {
    if (entry.own_origin_only && !caller.own_origin) return false;
    return std::ranges::find(entry.windows, caller.window_label) != entry.windows.end();
}

// An unlisted name matches nothing; when window_counts is false, only each entry's origin rule is
// tested.
bool any_matches(const std::map<std::string, std::vector<AccessEntry>, std::less<>>& table,
                 std::string_view name, const Caller& caller, bool window_counts) {
    const auto found = table.find(name);
    if (found == table.end()) return false;
    return std::ranges::any_of(found->second, [&](const AccessEntry& entry) {
        return window_counts ? matches(entry, caller) : (!entry.own_origin_only || caller.own_origin);
    });
}

}  // namespace

PagePermissions page_permissions() {
    PagePermissions permissions;
    for (const char* name : ADMITTED_OPERATIONS) {
        // operator[] creates the name's list; a name listed twice would gain a second, equal
        // entry.
        permissions.admitted[name].push_back(AccessEntry{true, {"main"}});
    }
    return permissions;
}

bool is_built_in_operation(std::string_view name) {
    // A '|' anywhere counts, so "|" alone is a built-in name, which the table then refuses.
    return name.find('|') != std::string_view::npos;
}

CallRoute route_call(const PagePermissions& permissions, std::string_view name, const Caller& caller) {
    const bool built_in = is_built_in_operation(name);
    // Own-origin program commands bypass both tables. From another origin they fall through to the
    // table, which in the default setup admits no name without '|', so they are refused.
    if (!built_in && caller.own_origin && !permissions.check_program_commands)
        return CallRoute::ProgramCommand;
    // A refusal holds whatever window the call comes from.
    if (any_matches(permissions.refused, name, caller, false)) return CallRoute::Refused;
    if (!any_matches(permissions.admitted, name, caller, true)) return CallRoute::Refused;
    return built_in ? CallRoute::BuiltIn : CallRoute::ProgramCommand;
}

std::string acl_refusal(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace brondal::web
