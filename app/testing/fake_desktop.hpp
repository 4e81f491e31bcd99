#pragma once

// A desktop for tests: it records every call, fails any call that a test names, runs tasks on real
// threads and keeps the closures posted to the main thread until the test runs them.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop.hpp"
#include "app/testing/task_runtime.hpp"
#include "common/locked.hpp"

namespace brondal::app::testing {

// Thrown by `FakeDesktop::exit`, which may not return; a task that ends this way just ends.
struct ProgramExit {
    int code;
};

class FakeDesktop final : public Desktop {
  public:
    enum class Call {
        UnminimizeWindow,
        ShowWindow,
        FocusWindow,
        HideWindow,
        CreateTray,
        SetTrayTooltip,
        TrayItemChecked,
        SetTrayItemChecked,
        Notify,
        LaunchAtLoginEnabled,
        SetLaunchAtLogin,
        OpenUrl,
        EmitEvent,
        ExecutablePath,
        ReplaceProcess,
    };

    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    struct Record {
        // What the desktop has.
        bool window_exists = true;
        bool has_icon = true;
        // Whether a tray host shows a built icon.
        bool tray_host = true;
        std::vector<std::string> arguments;
        std::filesystem::path executable = "/opt/brondal/brondal-uploader";
        update::UpdaterConfig updater{{}, "", "0.3.11"};
        // A call named here fails with its text and changes nothing.
        std::map<Call, std::string> failures;

        // What was done, in order. Window calls as "show main", "hide main" and so on.
        std::vector<std::string> window_calls;
        std::optional<TraySpec> tray;
        std::map<std::string, bool, std::less<>> checks;
        std::vector<std::string> tooltips;
        std::vector<std::pair<std::string, std::string>> notifications;
        bool launch_at_login = false;
        std::vector<std::string> opened;
        std::vector<Event> events;
        std::vector<int> exits;
        std::vector<std::filesystem::path> replacements;
    };

    FakeDesktop() = default;
    ~FakeDesktop() override { join_tasks(); }

    // The record, locked while the guard lives: tasks call the desktop from their own threads.
    Locked<Record>::Guard record() { return record_.lock(); }
    void fail(Call call, std::string text = "the desktop refused") {
        record()->failures[call] = std::move(text);
    }

    // Runs what was posted to the main thread, on the calling thread, until nothing is left.
    void run_posted() {
        for (;;) {
            std::function<void()> work;
            {
                auto posted = posted_.lock();
                if (posted->empty()) return;
                work = std::move(posted->front());
                posted->pop_front();
            }
            work();
        }
    }
    void join_tasks() { runtime_.join(); }
    // The delays of what was posted with a delay and has not run yet, in posting order.
    std::vector<std::chrono::milliseconds> delayed() {
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& [delay, work] : *delayed_.lock())
            delays.push_back(delay);
        return delays;
    }
    // Runs what was posted with a delay, as if the delays had passed.
    void run_delayed() {
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
        std::swap(due, *delayed_.lock());
        for (auto& [delay, work] : due)
            work();
    }

    Expected<void, std::string> unminimize_window(std::string_view label) override {
        return window_call(Call::UnminimizeWindow, "unminimize", label);
    }
    Expected<void, std::string> show_window(std::string_view label) override {
        return window_call(Call::ShowWindow, "show", label);
    }
    Expected<void, std::string> focus_window(std::string_view label) override {
        return window_call(Call::FocusWindow, "focus", label);
    }
    Expected<void, std::string> hide_window(std::string_view label) override {
        return window_call(Call::HideWindow, "hide", label);
    }

    bool has_default_window_icon() override { return record()->has_icon; }
    Expected<void, std::string> create_tray(const TraySpec& spec) override {
        auto record = record_.lock();
        TRY(check(*record, Call::CreateTray));
        record->tray = spec;
        for (const auto& item : spec.menu) {
            if (item.kind == TrayMenuItem::Kind::CheckItem) record->checks[item.id] = item.checked;
        }
        return {};
    }
    bool tray_exists(std::string_view id) override {
        auto record = record_.lock();
        return record->tray && record->tray->id == id && record->tray_host;
    }
    Expected<void, std::string> set_tray_tooltip(std::string_view id, std::string_view text) override {
        auto record = record_.lock();
        TRY(check(*record, Call::SetTrayTooltip));
        if (!record->tray || record->tray->id != id) return Unexpected(std::string("no such tray"));
        record->tooltips.emplace_back(text);
        return {};
    }
    std::optional<bool> tray_item_checked(std::string_view item_id) override {
        auto record = record_.lock();
        if (record->failures.contains(Call::TrayItemChecked)) return std::nullopt;
        const auto found = record->checks.find(item_id);
        if (found == record->checks.end()) return std::nullopt;
        return found->second;
    }
    Expected<void, std::string> set_tray_item_checked(std::string_view item_id, bool checked) override {
        auto record = record_.lock();
        TRY(check(*record, Call::SetTrayItemChecked));
        const auto found = record->checks.find(item_id);
        if (found == record->checks.end()) return Unexpected(std::string("no such item"));
        found->second = checked;
        return {};
    }

    // What the desktop's menu does before it reports a pick: a check item flips its mark.
    void flip_check(std::string_view item_id) {
        auto record = record_.lock();
        if (auto found = record->checks.find(item_id); found != record->checks.end())
            found->second = !found->second;
    }

    Expected<void, std::string> notify(std::string_view title, std::string_view body) override {
        auto record = record_.lock();
        TRY(check(*record, Call::Notify));
        record->notifications.emplace_back(title, body);
        return {};
    }

    Expected<bool, std::string> launch_at_login_enabled() override {
        auto record = record_.lock();
        TRY(check(*record, Call::LaunchAtLoginEnabled));
        return record->launch_at_login;
    }
    Expected<void, std::string> set_launch_at_login(bool enabled) override {
        auto record = record_.lock();
        TRY(check(*record, Call::SetLaunchAtLogin));
        record->launch_at_login = enabled;
        return {};
    }

    Expected<void, std::string> open_url(const std::string& address) override {
        auto record = record_.lock();
        TRY(check(*record, Call::OpenUrl));
        record->opened.push_back(address);
        return {};
    }

    Expected<void, std::string> emit_event(std::string_view name, std::string payload_json) override {
        auto record = record_.lock();
        TRY(check(*record, Call::EmitEvent));
        record->events.push_back({std::string(name), nlohmann::ordered_json::parse(payload_json)});
        return {};
    }

    void post_to_main(std::function<void()> work) override { posted_.lock()->push_back(std::move(work)); }
    void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        delayed_.lock()->emplace_back(delay, std::move(work));
    }
    void spawn_task(std::function<void()> task) override {
        runtime_.spawn([task = std::move(task)] {
            try {
                task();
            } catch (const ProgramExit&) {
            }
        });
    }

    std::vector<std::string> arguments() override { return record()->arguments; }
    Expected<std::filesystem::path, std::string> executable_path() override {
        auto record = record_.lock();
        TRY(check(*record, Call::ExecutablePath));
        return record->executable;
    }

    update::UpdaterConfig updater_config() override { return record()->updater; }

    [[noreturn]] void exit(int code) override {
        record()->exits.push_back(code);
        throw ProgramExit{code};
    }
    std::string replace_process(const std::filesystem::path& executable) override {
        auto record = record_.lock();
        record->replacements.push_back(executable);
        const auto failure = record->failures.find(Call::ReplaceProcess);
        return failure != record->failures.end() ? failure->second
                                                 : std::string("the fake desktop can't exec");
    }

  private:
    static Expected<void, std::string> check(const Record& record, Call call) {
        const auto failure = record.failures.find(call);
        if (failure != record.failures.end()) return Unexpected(failure->second);
        return {};
    }

    Expected<void, std::string> window_call(Call call, std::string_view verb, std::string_view label) {
        auto record = record_.lock();
        if (label != "main" || !record->window_exists) return Unexpected(std::string("no such window"));
        TRY(check(*record, call));
        record->window_calls.push_back(std::string(verb) + " " + std::string(label));
        return {};
    }

    Locked<Record> record_;
    Locked<std::deque<std::function<void()>>> posted_;
    Locked<std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>>> delayed_;
    // Last, so that its tasks are joined before the rest of the fake goes.
    TaskRuntime runtime_;
};

}  // namespace brondal::app::testing
