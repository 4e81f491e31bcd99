// The dispatcher: which page command a message names, where it runs, and its one answer.

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "app/app.hpp"
#include "app/arguments.hpp"
#include "app/commands.hpp"
#include "app/records/account_records.hpp"
#include "app/records/compact_json.hpp"
#include "app/records/preview_records.hpp"
#include "app/records/upload_records.hpp"
#include "core/sign_in/sign_in.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/task_failure.hpp"
#include "core/upload/preview.hpp"
#include "core/upload/upload_command.hpp"

namespace brondal::app {
namespace {

// The JSON text of the result, or the text the page's call rejects with.
using Answer = Expected<std::string, std::string>;

// Success answers the JSON text "null" for commands that return nothing. An error text passes
// through unchanged as the rejection.
Answer answer(Expected<void, std::string> result) {
    if (!result) return Unexpected(std::move(result).error());
    return std::string("null");
}

// `write` maps the success value to JSON, which is then written compactly. For example, an empty
// update check becomes "null" through update_json.
template <typename T, typename Write>
Answer answer(Expected<T, std::string> result, Write write) {
    if (!result) return Unexpected(std::move(result).error());
    return write_compact_json(write(*result));
}

// Lets commands that return a plain text use the generic answer. The text becomes a quoted,
// escaped JSON string.
nlohmann::ordered_json text_json(const std::string& text) {
    return text;
}

// The page gets either an update record or null.
nlohmann::ordered_json update_json(const std::optional<UpdateInfo>& update) {
    return update ? serialize_update_info(*update) : nlohmann::ordered_json(nullptr);
}

// Shell arguments first, then the page's keys in order; the first failure is the answer.
using Body = Answer (*)(App& app, const ArgumentReader& read);

Answer run_upload(App& app, const ArgumentReader& read) {
    core::AppState& state = app.state();
    // TRY returns the reader's error as the answer before any work. The dispatcher tests rely on
    // this: a bad argument writes nothing.
    std::vector<std::filesystem::path> paths = TRY(read.paths("paths"));
    // `state` is taken before the paths are read, but only the upload itself touches it.
    return answer(core::upload_selected(app.shell(), state, paths), serialize_upload_summary);
}

Answer run_preview(App& app, const ArgumentReader&) {
    return answer(core::preview(app.state()), serialize_preview_result);
}

Answer run_get_account(App& app, const ArgumentReader&) {
    // The account lookup returns a record rather than an Expected, so it skips answer() and always
    // resolves.
    return write_compact_json(serialize_account_status(core::get_account(app.state())));
}

Answer run_sign_in_start(App& app, const ArgumentReader&) {
    return answer(core::sign_in_start(app.shell(), app.state()), text_json);
}

Answer run_sign_in_finish(App& app, const ArgumentReader&) {
    return answer(core::sign_in_finish(app.state()), text_json);
}

Answer run_sign_in_cancel(App& app, const ArgumentReader&) {
    return answer(sign_in_cancel(app.state()));
}

Answer run_sign_out(App& app, const ArgumentReader&) {
    return answer(sign_out(app.state()));
}

Answer run_get_overview(App& app, const ArgumentReader&) {
    return answer(get_overview(app.state()), serialize_overview);
}

Answer run_add_folder(App& app, const ArgumentReader& read) {
    core::AppState& state = app.state();
    const std::filesystem::path path = TRY(read.path("path"));
    return answer(add_folder(app, state, path), serialize_overview);
}

Answer run_remove_folder(App& app, const ArgumentReader& read) {
    core::AppState& state = app.state();
    const std::filesystem::path path = TRY(read.path("path"));
    return answer(remove_folder(app, state, path), serialize_overview);
}

Answer run_set_server_url(App& app, const ArgumentReader& read) {
    core::AppState& state = app.state();
    const std::string url = TRY(read.text("url"));
    return answer(set_server_url(state, url), serialize_overview);
}

Answer run_set_auto_upload(App& app, const ArgumentReader& read) {
    core::AppState& state = app.state();
    const bool enabled = TRY(read.boolean("enabled"));
    return answer(set_auto_upload(app, state, enabled));
}

Answer run_set_character_included(App& app, const ArgumentReader& read) {
    core::AppState& state = app.state();
    const std::string source = TRY(read.text("source"));
    const std::string guid = TRY(read.text("guid"));
    const bool included = TRY(read.boolean("included"));
    return answer(set_character_included(state, source, guid, included));
}

Answer run_get_background(App& app, const ArgumentReader&) {
    return answer(get_background(app), serialize_background_info);
}

Answer run_set_start_at_login(App& app, const ArgumentReader& read) {
    const bool enabled = TRY(read.boolean("enabled"));
    return answer(set_start_at_login(app, enabled));
}

Answer run_open_my_data(App& app, const ArgumentReader&) {
    return answer(open_my_data(app, app.state()));
}

Answer run_check_for_update(App& app, const ArgumentReader&) {
    // The app's single pending update links this check to a later install. The install acts on
    // whatever the last successful check stored.
    return answer(check_for_update(app, app.pending_update()), update_json);
}

Answer run_install_update(App& app, const ArgumentReader&) {
    // Answers "null" only if the install returns without error.
    return answer(install_update(app, app.state(), app.pending_update()));
}

// MainThread bodies run and answer before invoke_handler returns. Task bodies run later on a
// worker of the desktop's task runtime.
enum class Runs { MainThread, Task };

// One table entry. `name` must equal the page's command name exactly.
struct Command {
    std::string_view name;
    Runs runs;
    Body body;
};

// Network work and long waits (a keychain that asks the user to unlock it among them) run as tasks, so
// the event loop never waits for them.
constexpr std::array COMMANDS = {
    Command{"upload", Runs::Task, run_upload},
    Command{"preview", Runs::Task, run_preview},
    Command{"get_account", Runs::Task, run_get_account},
    Command{"sign_in_start", Runs::Task, run_sign_in_start},
    Command{"sign_in_finish", Runs::Task, run_sign_in_finish},
    Command{"sign_in_cancel", Runs::MainThread, run_sign_in_cancel},
    Command{"sign_out", Runs::Task, run_sign_out},
    Command{"get_overview", Runs::MainThread, run_get_overview},
    Command{"add_folder", Runs::MainThread, run_add_folder},
    Command{"remove_folder", Runs::MainThread, run_remove_folder},
    Command{"set_server_url", Runs::MainThread, run_set_server_url},
    Command{"set_auto_upload", Runs::MainThread, run_set_auto_upload},
    Command{"set_character_included", Runs::MainThread, run_set_character_included},
    Command{"get_background", Runs::MainThread, run_get_background},
    Command{"set_start_at_login", Runs::MainThread, run_set_start_at_login},
    Command{"open_my_data", Runs::MainThread, run_open_my_data},
    Command{"check_for_update", Runs::Task, run_check_for_update},
    Command{"install_update", Runs::Task, run_install_update},
};

// Linear scan over the 18 entries with whole-string comparison. Case, spaces, prefixes and near
// names never match, and an unknown name gives nullptr.
const Command* find_command(std::string_view name) {
    for (const Command& command : COMMANDS) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// Resolves or rejects the reply exactly once for each call. The body runs inside
// core::without_exceptions, whose result is an Answer either way, so a failure that surfaces as an
// exception still rejects with a text. The dispatcher tests show this for running out of memory.
void run_and_answer(App& app, const Command& command, CommandMessage& message) {
    Answer result = core::without_exceptions(
        [&] { return command.body(app, ArgumentReader(command.name, message.arguments)); });
    if (result) {
        message.reply->resolve(std::move(result).value());
    } else {
        message.reply->reject(std::move(result).error());
    }
}

}  // namespace

// Returns false only for an unknown name, and then leaves the message, reply included, untouched
// for the caller. Otherwise returns true and the reply is answered, at once on the main thread or
// later by a task.
bool invoke_handler(App& app, CommandMessage& message) {
    const Command* command = find_command(message.name);
    if (command == nullptr) return false;
    if (command->runs == Runs::MainThread) {
        run_and_answer(app, *command, message);
        return true;
    }
    // The task owns the message from here; the desktop's task closures must be copyable.
    auto taken = std::make_shared<CommandMessage>(std::move(message));
    // `app` is captured by reference, so it must live as long as any task. `command` points into
    // the static table and never dangles.
    app.desktop().spawn_task([&app, command, taken] { run_and_answer(app, *command, *taken); });
    return true;
}

}  // namespace brondal::app
