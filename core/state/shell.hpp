#pragma once

// What the core needs of the desktop shell. The shell's implementation lives above the core; tests use
// `testing::RecordingShell`.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace brondal::core {

class Shell {
  public:
    virtual ~Shell() = default;

    // Delivers the event to every page of the application. Callable from any thread.
    virtual Expected<void, std::string> send_event(std::string_view name,
                                                   const nlohmann::ordered_json& payload) = 0;

    // Updates the tray tooltip's last-upload wording from the current settings; does nothing without a
    // tray. Callable from any thread.
    virtual void refresh_tray() = 0;

    // Opens the address with the system's default handler, handing it over as one argument and never
    // through a command interpreter. The error text follows "Couldn't open the browser: ".
    virtual Expected<void, std::string> open_in_browser(const std::string& address) = 0;
};

}  // namespace brondal::core
