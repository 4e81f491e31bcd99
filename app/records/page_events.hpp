#pragma once

// The events that the page listens for, each with its payload as the page gets it. Each is written as
// compact JSON and delivered to every page; one that cannot be written is not sent (INVALID_PATH_TEXT),
// and one that cannot be delivered gives the desktop's error. Callable from any thread.

#include <cstdint>
#include <string>

#include "common/expected.hpp"
#include "core/state/upload_summary.hpp"

namespace brondal::app {

class Desktop;  // app/desktop.hpp

// "auto-upload-queued": the number of seconds until the queued files are due.
Expected<void, std::string> send_auto_upload_queued(Desktop& desktop, std::int64_t seconds);
// "auto-upload": the outcome as `serialize_upload_outcome` writes it.
Expected<void, std::string> send_auto_upload_outcome(Desktop& desktop, const core::UploadOutcome& outcome);
// "auto-upload-changed": the tray's switch turned automatic upload on (true) or off (false).
Expected<void, std::string> send_auto_upload_changed(Desktop& desktop, bool enabled);

}  // namespace brondal::app
