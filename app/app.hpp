#pragma once

// The application handle and the entry points that the desktop calls: the setup step, window, tray and
// second-instance events, and the command dispatcher.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/desktop.hpp"
#include "common/expected.hpp"

namespace brondal::core {
struct AppState;
class Shell;
}  // namespace brondal::core

namespace brondal::platform {
class CredentialStore;
}

namespace brondal::app {

class PendingUpdate;  // app/pending_update.hpp

// Sends the one answer of a page command back to the calling page. Callable from any thread, once.
class Reply {
  public:
    virtual ~Reply() = default;
    // `json` is the compact JSON text of the result ("null" for none).
    virtual void resolve(std::string json) = 0;
    // The page's promise rejects with exactly this text.
    virtual void reject(std::string text) = 0;
};

// A command as the bridge hands it over: its name, its arguments (the JSON text of the page's argument
// value, or raw bytes when the page sent bytes) and where its answer goes.
struct CommandMessage {
    std::string name;
    std::variant<std::string, std::vector<std::uint8_t>> arguments;
    std::unique_ptr<Reply> reply;
};

enum class WindowEvent { CloseRequested, Other };
// What the desktop does with a close request after `on_window_event`. On Close the window closes and,
// being the only one, the program ends as by `Desktop::exit(0)`: running tasks are not waited for and no
// static destructor runs.
enum class CloseDecision { Close, KeepOpen };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

// The application handle: the desktop, `PendingUpdate` (made with the handle) and `AppState` (made by
// the setup step). Made once per run and never destroyed, so tasks may use it until the process ends.
class App {
  public:
    explicit App(Desktop& desktop);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Desktop& desktop() { return desktop_; }
    PendingUpdate& pending_update() { return *pending_; }
    // A fatal error before the setup step has made it.
    core::AppState& state();
    // What the core's functions take: events and the browser go to the desktop, the tray refresh to
    // `refresh_tray`. Callable from any thread.
    core::Shell& shell() { return *shell_; }

    // Used by the setup step only. `credentials`, when given, is the store that `state` borrows; the
    // handle keeps it for as long as the state.
    void set_state(std::unique_ptr<core::AppState> state,
                   std::unique_ptr<platform::CredentialStore> credentials = nullptr);

    // The background tasks end at their next wait once this is requested. The program never asks, since
    // it ends by `Desktop::exit`; tests do, before they join their tasks.
    std::stop_token background_stop() const { return background_.get_token(); }
    void stop_background_tasks() { background_.request_stop(); }

  private:
    Desktop& desktop_;
    std::unique_ptr<PendingUpdate> pending_;
    std::unique_ptr<core::Shell> shell_;
    std::stop_source background_;
    // Before the state, which borrows it.
    std::unique_ptr<platform::CredentialStore> credentials_;
    std::unique_ptr<core::AppState> state_;
};

// Run once on the main thread after the window "main" exists (hidden) and before any other event.
Expected<void, std::string> setup_app(App& app);

CloseDecision on_window_event(App& app, std::string_view window_label, WindowEvent event);
void on_second_instance(App& app);
void on_tray_menu_event(App& app, std::string_view item_id);
void on_tray_icon_event(App& app, const TrayIconEvent& event);

// Called on the main thread for every command that is not a built-in of the shell. True when the
// message was taken (it is then answered exactly once); false leaves the answer to the bridge
// ("Command {} not found").
bool invoke_handler(App& app, CommandMessage& message);

}  // namespace brondal::app
