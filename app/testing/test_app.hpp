#pragma once

// The application as the setup step makes it, on the fake desktop: settings under a temporary folder,
// no game folders but those a test writes, an in-memory credential store. Every task has ended before
// the application goes.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/setup.hpp"
#include "app/testing/fake_desktop.hpp"
#include "core/state/app_state.hpp"
#include "core/state/settings.hpp"
#include "core/testing/memory_credential_store.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::app::testing {

class TestApp {
    // First, so that it goes last.
    brondal::testing::TempFolder folder_;

  public:
    TestApp() {
        // Before any task starts: the default game folders are read from the process's environment.
        setenv("WINEPREFIX", (root() / "wine").c_str(), 1);
        options.app_data_folder = [config = root() / "config"] { return std::optional(config); };
        options.make_credentials = [this] {
            auto store = std::make_unique<core::testing::MemoryCredentialStore>();
            credentials = store.get();
            return std::unique_ptr<platform::CredentialStore>(std::move(store));
        };
        // Only the first refresh at start, unless a test asks for more.
        options.tray_refresh_interval = std::chrono::hours(1);
    }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;
    ~TestApp() { finish_tasks(); }

    // Ends the background tasks and waits for every task, those of commands included.
    void finish_tasks() {
        app.stop_background_tasks();
        desktop.join_tasks();
    }

    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path settings_path() const {
        return root() / "config" / "com.brondal.uploader" / "settings.json";
    }
    void write_settings(const core::Settings& settings) const { ASSERT_TRUE(settings.save(settings_path())); }
    // Writing settings.json fails from now on: a folder holds the name of its temporary file.
    void block_settings_writes() const {
        std::filesystem::create_directories(settings_path().parent_path() / "settings.json.tmp");
    }
    core::Settings settings_on_disk() const { return core::Settings::load(settings_path()); }

    void setup() {
        auto done = setup_app(app, options);
        ASSERT_TRUE(done) << done.error();
    }
    core::AppState& state() { return app.state(); }

    SetupOptions options;
    FakeDesktop desktop;
    App app{desktop};
    // Set by the setup step; owned by the application.
    core::testing::MemoryCredentialStore* credentials = nullptr;
};

}  // namespace brondal::app::testing
