#pragma once

// Which of the shell's built-in operations the page may call, and from where. A built-in operation is
// named "family|operation"; any other name is a program command.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brondal::web {

// Who makes a call: whether the calling page is on the program's own origin, and its window's label.
struct Caller {
    bool own_origin = false;
    std::string_view window_label;
};

struct AccessEntry {
    // Only local entries exist: the call must come from the program's own origin.
    bool own_origin_only = true;
    // Window labels, matched exactly.
    std::vector<std::string> windows;
};

struct PagePermissions {
    std::map<std::string, std::vector<AccessEntry>, std::less<>> admitted;
    std::map<std::string, std::vector<AccessEntry>, std::less<>> refused;
    // Whether the program's own commands are also held to `admitted`.
    bool check_program_commands = false;
};

// The table: listening, stopping listening and emitting events, the open dialog, the window's read-only
// queries, reading a text out in the window and the program's name, version and identifier, each for the
// window "main" on the own origin.
PagePermissions page_permissions();

bool is_built_in_operation(std::string_view name);

enum class CallRoute { BuiltIn, ProgramCommand, Refused };

// Where a call goes: an admitted built-in runs, a program command from the own origin goes to the
// dispatcher, and everything else is refused with `acl_refusal`.
CallRoute route_call(const PagePermissions& permissions, std::string_view name, const Caller& caller);

// "Command {} not allowed by ACL".
std::string acl_refusal(std::string_view name);

}  // namespace brondal::web
