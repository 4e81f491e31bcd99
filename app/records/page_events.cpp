/*
 * Sends the page's auto-upload events. Each public function picks an event name and a payload, and
 * hands them to one helper. The helper writes compact JSON and passes the text to emit_event on
 * the desktop.
 */
#include "app/records/page_events.hpp"

#include <string_view>
#include <utility>

#include "app/desktop.hpp"
#include "app/records/compact_json.hpp"
#include "app/records/upload_records.hpp"

namespace brondal::app {
namespace {

Expected<void, std::string> send(Desktop& desktop, std::string_view name,
                                 const nlohmann::ordered_json& payload) {
    // A payload that cannot be written returns its error here, and nothing is emitted.
    std::string json = TRY(write_compact_json(payload));
    return desktop.emit_event(name, std::move(json));
}

}  // namespace

Expected<void, std::string> send_auto_upload_queued(Desktop& desktop, std::int64_t seconds) {
    // The seconds count becomes a bare JSON number; for example, 180 is sent as the text "180".
    return send(desktop, "auto-upload-queued", seconds);
}

Expected<void, std::string> send_auto_upload_outcome(Desktop& desktop, const core::UploadOutcome& outcome) {
    return send(desktop, "auto-upload", serialize_upload_outcome(outcome));
}

Expected<void, std::string> send_auto_upload_changed(Desktop& desktop, bool enabled) {
    // The payload is a bare true or false.
    return send(desktop, "auto-upload-changed", enabled);
}

}  // namespace brondal::app
