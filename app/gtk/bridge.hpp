#pragma once

// The page's way to the program: every call arrives through the script message handler, is checked
// against the page permissions by the caller's origin and window, and goes to a built-in operation or to
// the program's dispatcher. Events go back through JavaScript calls with the values as arguments.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/gtk/announcer.hpp"
#include "app/gtk/program_handlers.hpp"
#include "app/gtk/script_reply.hpp"
#include "app/web/config/app_context.hpp"

namespace brondal::gtk {

class Bridge {
  public:
    Bridge(const web::AppContext& context, ProgramHandlers& handlers, GtkWindow* window,
           std::string window_label, Announcer& announcer);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Registers the message handler and the injected script with the view's content manager.
    void attach(WebKitWebView* view);

    // Calls every listener of `name` in the page. Main thread.
    void deliver_event(std::string_view name, const std::string& payload_json);
    // A new document has none of the old one's callbacks.
    void forget_listeners() { listeners_.clear(); }

  private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::int64_t handler;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    void handle(JSCValue* message, WebKitScriptMessageReply* reply);
    void run_built_in(const std::string& name, const nlohmann::json& args,
                      std::unique_ptr<ScriptReply> reply);
    void open_dialog(bool directory, bool multiple, const std::optional<std::string>& title,
                     std::unique_ptr<ScriptReply> reply);
    nlohmann::json window_query(std::string_view operation) const;

    const web::AppContext& context_;
    ProgramHandlers& handlers_;
    GtkWindow* window_;
    std::string window_label_;
    Announcer& announcer_;
    WebKitWebView* view_ = nullptr;
    std::vector<Listener> listeners_;
    std::uint64_t next_listener_ = 1;
};

}  // namespace brondal::gtk
