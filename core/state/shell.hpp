#pragma once

// What the core needs of the desktop shell. The shell's implementation lives above the core; tests use
// `testing::RecordingShell`.

#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "core/state/upload_summary.hpp"

namespace brondal::core {

class Shell {
  public:
    virtual ~Shell() = default;

    // The automatic upload's events, which the shell writes and delivers to every page of the application.
    // Callable from any thread.
    // "auto-upload-queued": queued files are due in `seconds`.
    virtual Expected<void, std::string> send_auto_upload_queued(std::int64_t seconds) = 0;
    // "auto-upload": what an automatic upload did.
    virtual Expected<void, std::string> send_auto_upload_outcome(const UploadOutcome& outcome) = 0;

    // Updates the tray tooltip's last-upload wording from the current settings; does nothing without a
    // tray. Callable from any thread.
    virtual void refresh_tray() = 0;

    // Opens the address with the system's default handler, handing it over as one argument and never
    // through a command interpreter. The error text follows "Couldn't open the browser: ".
    virtual Expected<void, std::string> open_in_browser(const std::string& address) = 0;
};

}  // namespace brondal::core
