// The GTK shell with a small dispatcher of its own in place of the program's logic, for the desktop
// tests. It writes what reaches it as JSON lines to the file named by BRONDAL_TEST_LOG:
//   {"kind":"setup"}, {"kind":"command","name":...}, {"kind":"report","name":...,"value":...},
//   {"kind":"ready"}, {"kind":"second-instance"}, {"kind":"close-requested"},
//   {"kind":"tray-menu","id":...,"checked":...}, {"kind":"title","value":...}, {"kind":"mapped"},
//   {"kind":"answered","name":...}; each with "t", the monotonic clock in seconds
// Other variables choose what it does:
//   BRONDAL_TEST_PAGE=real        the program's page in place of the test page
//   BRONDAL_TEST_FAIL_CONFIG=1    the configuration builder fails
//   BRONDAL_TEST_SETUP=fail       the setup step fails; =fatal: it ends with a fatal error
//   BRONDAL_TEST_FOREIGN=1        the window shows a page of another origin
//   BRONDAL_TEST_TRAY=1           the setup step builds the tray with the program's menu, then sets its
//                                 tooltip to "Brondal Uploader: last upload just now" and checks
//                                 "auto-upload" as the program would, without a pick
//   BRONDAL_TEST_NOTIFY_TITLE, BRONDAL_TEST_NOTIFY_BODY  the setup step shows this notification
//   BRONDAL_TEST_AUTOSTART=1      the setup step turns start at login on
//   BRONDAL_TEST_CLOSE_TO_TRAY=1  a close request hides the window instead, and the start-up answers tell
//                                 the page so: automatic upload on, the window closing to the tray
//   BRONDAL_TEST_UPDATE=JSON      the answer to check_for_update in place of null
//   BRONDAL_TEST_EVENTS=JSON      a list of {"event":...,"payload":...} sent to the page in this order,
//                                 once, when it has been answered its first check_for_update
//   BRONDAL_TEST_HIDDEN_EVENTS=JSON  the same, sent each time a close request has hidden the window
// The argument --hidden keeps the window hidden at start.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/gtk/gtk_desktop.hpp"
#include "app/gtk/run_program.hpp"
#include "app/web/config/build_context.hpp"
#include "app/web/embed/tables.hpp"
#include "common/fatal.hpp"

const brondal::web::EmbeddedAssets& desktop_test_page_assets();

namespace {

using brondal::Expected;
using brondal::Unexpected;
using brondal::app::CommandMessage;
using nlohmann::json;

bool flag(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
}

// Every record carries "t", the monotonic clock in seconds, for the start-up benchmark.
void log(json record) {
    static std::mutex mutex;
    const char* path = std::getenv("BRONDAL_TEST_LOG");
    if (!path) return;
    record["t"] = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex);
    std::ofstream out(path, std::ios::app);
    out << record.dump() << "\n";
}

json arguments_of(const CommandMessage& message) {
    if (const auto* text = std::get_if<std::string>(&message.arguments))
        return json::parse(*text, nullptr, false);
    return json::array();
}

constexpr const char* AUTO_UPLOAD_ITEM = "auto-upload";

// What a fresh program answers the page's start-up: signed out, no game folders, no update.
const std::map<std::string, std::string> CANNED_ANSWERS = {
    {"get_overview", R"({"serverUrl":"https://brondal.gg","autoUpload":false,"extraFolders":[],"files":[]})"},
    {"get_background", R"({"closesToTray":false,"trayName":"tray","startAtLogin":false})"},
    {"get_account", R"({"signedIn":false,"battletag":null,"offline":false,"keychainError":null})"},
    {"preview", R"({"files":[],"sources":[],"comparedWithSite":true})"},
    {"check_for_update", "null"},
};

// The start-up answer of a command, when it has one.
const std::string* canned_answer(const std::string& name) {
    static const std::map<std::string, std::string> to_tray = {
        {"get_overview",
         R"({"serverUrl":"https://brondal.gg","autoUpload":true,"extraFolders":[],"files":[]})"},
        {"get_background", R"({"closesToTray":true,"trayName":"tray","startAtLogin":false})"},
    };
    if (flag("BRONDAL_TEST_CLOSE_TO_TRAY")) {
        if (const auto found = to_tray.find(name); found != to_tray.end()) return &found->second;
    }
    const auto found = CANNED_ANSWERS.find(name);
    return found == CANNED_ANSWERS.end() ? nullptr : &found->second;
}

class TestHandlers final : public brondal::gtk::ProgramHandlers {
  public:
    explicit TestHandlers(brondal::app::Desktop& desktop) : desktop_(desktop) {}

    Expected<void, std::string> setup() override {
        log({{"kind", "setup"}, {"arguments", desktop_.arguments()}});
        const char* setup = std::getenv("BRONDAL_TEST_SETUP");
        if (setup && std::string(setup) == "fail") return Unexpected(std::string("the test's setup failed"));
        if (setup && std::string(setup) == "fatal") brondal::fatal("a broken invariant in the test's setup");
        if (flag("BRONDAL_TEST_TRAY") && desktop_.has_default_window_icon()) {
            using Item = brondal::app::TrayMenuItem;
            const brondal::app::TraySpec spec{
                "main",
                "Brondal Uploader",
                {{Item::Kind::Item, "open", "Open uploader", true, false},
                 {Item::Kind::CheckItem, AUTO_UPLOAD_ITEM, "Upload automatically", true, false},
                 {Item::Kind::Separator, "", "", true, false},
                 {Item::Kind::Item, "quit", "Quit", true, false}}};
            if (auto made = desktop_.create_tray(spec); !made)
                std::fprintf(stderr, "no tray icon: %s\n", made.error().c_str());
            if (desktop_.tray_exists("main")) {
                (void)desktop_.set_tray_tooltip("main", "Brondal Uploader: last upload just now");
                (void)desktop_.set_tray_item_checked(AUTO_UPLOAD_ITEM, true);
            }
            log({{"kind", "tray"}, {"exists", desktop_.tray_exists("main")}});
        }
        if (const char* title = std::getenv("BRONDAL_TEST_NOTIFY_TITLE")) {
            const char* body = std::getenv("BRONDAL_TEST_NOTIFY_BODY");
            const auto shown = desktop_.notify(title, body ? body : "");
            log({{"kind", "notify"}, {"error", shown ? json() : json(shown.error())}});
        }
        if (flag("BRONDAL_TEST_AUTOSTART")) {
            const auto set = desktop_.set_launch_at_login(true);
            const auto enabled = desktop_.launch_at_login_enabled();
            log({{"kind", "autostart"},
                 {"error", set ? json() : json(set.error())},
                 {"enabled", enabled ? json(*enabled) : json(enabled.error())}});
        }
        const auto arguments = desktop_.arguments();
        if (std::find(arguments.begin(), arguments.end(), "--hidden") == arguments.end()) show();
        return {};
    }

    brondal::app::CloseDecision window_event(std::string_view label,
                                             brondal::app::WindowEvent event) override {
        if (event != brondal::app::WindowEvent::CloseRequested) return brondal::app::CloseDecision::Close;
        log({{"kind", "close-requested"}, {"label", label}});
        if (!flag("BRONDAL_TEST_CLOSE_TO_TRAY")) return brondal::app::CloseDecision::Close;
        (void)desktop_.hide_window(label);
        send_events("BRONDAL_TEST_HIDDEN_EVENTS");
        return brondal::app::CloseDecision::KeepOpen;
    }

    void second_instance() override {
        log({{"kind", "second-instance"}});
        show();
    }

    void tray_menu_event(std::string_view item_id) override {
        json record = {{"kind", "tray-menu"}, {"id", item_id}};
        if (item_id == AUTO_UPLOAD_ITEM)
            record["checked"] = desktop_.tray_item_checked(item_id).value_or(false);
        log(record);
        if (item_id == "open") show();
        if (item_id == "quit") desktop_.exit(0);
    }

    void tray_icon_event(const brondal::app::TrayIconEvent&) override {}

    bool invoke(CommandMessage& message) override {
        const json args = arguments_of(message);
        const std::string& name = message.name;
        if (name != "report") log({{"kind", "command"}, {"name", name}});
        auto& reply = *message.reply;
        if (name == "report") {
            log({{"kind", "report"},
                 {"name", args.value("name", "")},
                 {"value", args.value("value", json())}});
            reply.resolve("null");
        } else if (name == "ready") {
            log({{"kind", "ready"}});
            reply.resolve("null");
        } else if (const std::string* canned = canned_answer(name)) {
            const char* update = std::getenv("BRONDAL_TEST_UPDATE");
            reply.resolve(name == "check_for_update" && update ? std::string(update) : *canned);
            log({{"kind", "answered"}, {"name", name}});
            if (name == "check_for_update") send_test_events();
        } else if (name == "fail_with") {
            reply.reject(args.value("text", ""));
        } else if (name == "echo_bytes") {
            const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&message.arguments);
            reply.resolve(bytes ? json(*bytes).dump() : "\"not bytes\"");
        } else if (name == "emit_from_task") {
            // Events come from the program's worker threads as well as from the main thread.
            auto shared = std::make_shared<CommandMessage>(std::move(message));
            desktop_.spawn_task([this, shared, args] {
                auto sent = desktop_.emit_event(args.value("event", ""), args["payload"].dump());
                sent ? shared->reply->resolve("null") : shared->reply->reject(sent.error());
            });
        } else {
            return false;
        }
        return true;
    }

  private:
    void send_test_events() {
        if (events_sent_) return;
        events_sent_ = true;
        send_events("BRONDAL_TEST_EVENTS");
    }

    void send_events(const char* variable) {
        const char* events = std::getenv(variable);
        if (!events) return;
        for (const json& event : json::parse(events)) {
            auto sent = desktop_.emit_event(event.at("event").get<std::string>(), event.at("payload").dump());
            log({{"kind", "event-sent"}, {"error", sent ? json() : json(sent.error())}});
        }
    }

    void show() {
        (void)desktop_.unminimize_window("main");
        (void)desktop_.show_window("main");
        (void)desktop_.focus_window("main");
    }

    brondal::app::Desktop& desktop_;
    bool events_sent_ = false;
};

// A page of another origin that tries the program's commands and built-ins straight through the message
// handler, and shows its findings in the document's title.
constexpr const char* FOREIGN_PAGE = R"html(<!doctype html><title>foreign</title><script>
(async () => {
  const handler = window.webkit.messageHandlers.brondal;
  const results = { internals: typeof window.__BRONDAL_INTERNALS__ };
  for (const name of ['get_overview', 'upload', 'event|listen', 'app|version', 'dialog|open']) {
    results[name] = await handler.postMessage({ name, args: {} })
      .then((v) => ({ ok: v }), (e) => ({ error: e.message }));
  }
  document.title = JSON.stringify(results);
})();
</script>)html";

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    log({{"kind", "mapped"}});
    return FALSE;
}

void on_title(GObject* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
    if (title) log({{"kind", "title"}, {"value", title}});
}

}  // namespace

int main(int argc, char** argv) {
    const bool real_page =
        std::getenv("BRONDAL_TEST_PAGE") && std::string(std::getenv("BRONDAL_TEST_PAGE")) == "real";
    brondal::gtk::ProgramParts parts{
        real_page ? page_assets() : desktop_test_page_assets(),
        [](brondal::web::EmbeddedAssets assets) -> Expected<brondal::web::AppContext, std::string> {
            if (flag("BRONDAL_TEST_FAIL_CONFIG"))
                return Unexpected(std::string("the test asked for a failure"));
            return brondal::web::build_context(assets);
        },
        [](brondal::app::Desktop& desktop) { return std::make_unique<TestHandlers>(desktop); },
        [](brondal::gtk::GtkDesktop& desktop) {
            WebKitWebView* view = desktop.main_window()->view();
            g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
            g_signal_connect(desktop.main_window()->window(), "map-event", G_CALLBACK(on_mapped), nullptr);
            if (flag("BRONDAL_TEST_FOREIGN"))
                desktop.main_window()->load_foreign_page(FOREIGN_PAGE, "http://foreign.test/");
        }};
    brondal::gtk::run_program(argc, argv, std::move(parts));
}
