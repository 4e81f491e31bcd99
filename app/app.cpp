/*
 * Holds the application handle: the desktop it was given, plus a PendingUpdate and a core::Shell
 * made in the constructor. The AppState and credential store arrive later through set_state. The
 * shell is a thin adapter that routes the core's calls through this handle to desktop events, tray
 * refreshes and browser opens.
 */
#include "app/app.hpp"

#include <utility>

#include "app/pending_update.hpp"
#include "app/records/page_events.hpp"
#include "app/tray.hpp"
#include "common/fatal.hpp"
#include "core/state/app_state.hpp"
#include "core/state/shell.hpp"
#include "platform/credential_store.hpp"

namespace brondal::app {
namespace {

class AppShell final : public core::Shell {
  public:
    // Keeps only a reference. App builds this shell in its own constructor and owns it, so the
    // reference lives as long as the shell does.
    explicit AppShell(App& app) : app_(app) {}

    Expected<void, std::string> send_auto_upload_queued(std::int64_t seconds) override {
        return app::send_auto_upload_queued(app_.desktop(), seconds);
    }

    Expected<void, std::string> send_auto_upload_outcome(const core::UploadOutcome& outcome) override {
        return app::send_auto_upload_outcome(app_.desktop(), outcome);
    }

    void refresh_tray() override { app::refresh_tray(app_); }

    Expected<void, std::string> open_in_browser(const std::string& address) override {
        return app_.desktop().open_url(address);
    }

  private:
    App& app_;
};

}  // namespace

App::App(Desktop& desktop)
    : desktop_(desktop),
      pending_(std::make_unique<PendingUpdate>()),
      shell_(std::make_unique<AppShell>(*this)) {}

App::~App() = default;

core::AppState& App::state() {
    // state_ stays null until set_state runs, so any call made before the setup step ends here.
    if (!state_) fatal("the application state was used before the setup step made it");
    return *state_;
}

void App::set_state(std::unique_ptr<core::AppState> state,
                    std::unique_ptr<platform::CredentialStore> credentials) {
    credentials_ = std::move(credentials);
    state_ = std::move(state);
}

}  // namespace brondal::app
