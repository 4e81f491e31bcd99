#pragma once

// A shell for tests: it records what the core asked of it and fails where a test tells it to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/locked.hpp"
#include "core/state/shell.hpp"

namespace brondal::core::testing {

class RecordingShell final : public Shell {
  public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    struct Record {
        std::vector<Event> events;
        int tray_refreshes = 0;
        std::vector<std::string> opened;
        // When set, the matching call fails with this text (and records nothing).
        std::optional<std::string> send_failure;
        std::optional<std::string> open_failure;
    };

    Expected<void, std::string> send_event(std::string_view name,
                                           const nlohmann::ordered_json& payload) override {
        auto record = record_.lock();
        if (record->send_failure) return Unexpected(*record->send_failure);
        record->events.push_back({std::string(name), payload});
        return {};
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
    Locked<Record> record_;
};

}  // namespace brondal::core::testing
