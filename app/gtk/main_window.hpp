#pragma once

// The window "main": a GTK window holding the web view that shows the page from the program's own
// origin, made from the configuration and created hidden.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/gtk/announcer.hpp"
#include "app/gtk/bridge.hpp"
#include "app/gtk/page_focus.hpp"
#include "app/gtk/page_server.hpp"
#include "app/gtk/program_handlers.hpp"
#include "app/web/config/app_context.hpp"

namespace brondal::gtk {

class MainWindow {
  public:
    MainWindow(GtkApplication* application, const web::AppContext& context, const web::WindowConfig& config,
               ProgramHandlers& handlers);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    Bridge& bridge() { return bridge_; }
    // Whether the window still exists: it is gone once it closed.
    bool alive() const { return window_ != nullptr; }

    // Loads a page of another origin that the view's navigation rule would refuse. Tests only.
    void load_foreign_page(const std::string& html, const std::string& base_uri);

  private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    const web::AppContext& context_;
    ProgramHandlers& handlers_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    Announcer announcer_;
    Bridge bridge_;
    PageServer page_server_;
    PageFocus page_focus_;
    std::string foreign_page_;
    std::string start_address_;
    // A web process that dies before its page ever loaded would die again: no endless reloads.
    bool loaded_since_start_ = false;
};

}  // namespace brondal::gtk
