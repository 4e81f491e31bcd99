#pragma once

// A shell for tests: it records what the core asked of it and fails where a test tells it to.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/locked.hpp"
#include "core/state/shell.hpp"

namespace brondal::core::testing {

class RecordingShell final : public Shell {
  public:
    // The event "auto-upload-queued".
    struct Queued {
        std::int64_t seconds = 0;
    };
    // Either event, as the core handed it over.
    using Event = std::variant<Queued, UploadOutcome>;

    struct Record {
        std::vector<Event> events;
        int tray_refreshes = 0;
        std::vector<std::string> opened;
        // When set, the matching call fails with this text (and records nothing).
        std::optional<std::string> send_failure;
        std::optional<std::string> open_failure;
    };

    Expected<void, std::string> send_auto_upload_queued(std::int64_t seconds) override {
        return record_event(Queued{seconds});
    }

    Expected<void, std::string> send_auto_upload_outcome(const UploadOutcome& outcome) override {
        return record_event(outcome);
    }

    void refresh_tray() override { ++record_.lock()->tray_refreshes; }

    Expected<void, std::string> open_in_browser(const std::string& address) override {
        auto record = record_.lock();
        if (record->open_failure) return Unexpected(*record->open_failure);
        record->opened.push_back(address);
        return {};
    }

    // The record, locked for as long as the guard lives; the shell may be called from other threads.
    Locked<Record>::Guard record() { return record_.lock(); }

  private:
    Expected<void, std::string> record_event(Event event) {
        auto record = record_.lock();
        if (record->send_failure) return Unexpected(*record->send_failure);
        record->events.push_back(std::move(event));
        return {};
    }

    Locked<Record> record_;
};

}  // namespace brondal::core::testing
