/*
 * Builds the window "main" and keeps it alive: a GTK window, an overlay from the announcer, and a
 * web view with its own web context, whose page scheme is answered from memory by PageServer. The
 * constructor wires the bridge, focus handling and signals before the first load. Signals then
 * steer the view: close requests go to the program's handlers, and navigation is held to the
 * program's own origin. A dead web process reloads the start page. on_destroy nulls the widget
 * pointers, which is what alive() reports.
 */
#include "app/gtk/main_window.hpp"

#include "app/gtk/automation.hpp"
#include "app/gtk/page_background.hpp"
#include "app/gtk/page_server.hpp"
#include "platform/working_set.hpp"

namespace brondal::gtk {
namespace {

// Answers one request of the page scheme. The host comes from the parsed URI and the path from
// WebKit, each as "" when absent. The served body, status, content type and optional
// Content-Security-Policy go into a WebKit response.
void serve_request(WebKitURISchemeRequest* request, gpointer server) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedFile file = static_cast<PageServer*>(server)->serve(host ? host : "", path ? path : "");

    // Moved to the heap so the GBytes can hold it past this function. The free function deletes it
    // when the last reference to the bytes, held by the stream and the response, goes.
    auto* body = new std::string(std::move(file.body));
    // Taken now because `body` belongs to the bytes from the next statement on.
    const auto size = static_cast<gint64>(body->size());
    // The stream owns the body from here.
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(file.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (file.content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    file.content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

// Each view gets a web context of its own, with the sandbox on and the page scheme registered. The
// scheme is marked secure and CORS-enabled so its pages are treated like a secure origin and may
// make cross-origin requests.
WebKitWebContext* make_web_context(PageServer& server) {
    WebKitWebContext* web_context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(web_context, TRUE);
    // One page from the program's own memory: a resource cache would only hold a second copy of it.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(PAGE_SCHEME);
    // No destroy notify is given, so the PageServer must outlive the context; it is the
    // page_server_ member of the MainWindow that owns the view.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_request, &server, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return web_context;
}

// Turns off developer tools, console echo to stdout, script-opened windows, swipe navigation, and
// file URL access for the page.
WebKitSettings* make_settings() {
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE, nullptr);
    // The page is a still form: composited layers (GL buffers and a texture of each layer) cost the web
    // process about 70 MB at rest and paint nothing faster here.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// Floating, as a new widget is: the window takes it.
WebKitWebView* make_view(PageServer& server) {
    // The g_autoptr locals drop only this function's references; the view holds its own from the
    // construct properties.
    g_autoptr(WebKitWebContext) web_context = make_web_context(server);
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    g_autoptr(WebKitSettings) settings = make_settings();
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                       "user-content-manager", content, "settings", settings,
                                                       "is-controlled-by-automation", automated(), nullptr));
    // Only under automation does the context get the automation service, bound to this view.
    if (automated()) serve_automation(web_context, view);
    return view;
}

// Decodes each embedded icon and hands the list to GTK, skipping any asset that fails to
// decompress or decode. g_autolist then unrefs the pixbufs and frees the list, since GTK keeps its
// own references.
void set_icons(GtkWindow* window, const web::AppContext& context) {
    g_autolist(GdkPixbuf) icons = nullptr;
    for (const web::EmbeddedAsset& asset : context.icons.assets) {
        const auto png = web::decompress(asset);
        if (!png) continue;
        g_autoptr(GInputStream) stream =
            g_memory_input_stream_new_from_data(png->data(), static_cast<gssize>(png->size()), nullptr);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
        if (pixbuf) icons = g_list_append(icons, pixbuf);
    }
    gtk_window_set_icon_list(window, icons);
}

// The browser's own menu (back, reload) has no place in the program's window; text fields and selections
// keep theirs for copy and paste.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    // Returning TRUE stops the menu. So the menu shows only when the hit is on an editable field
    // or a selection; for example, a right click on plain text with nothing selected shows none.
    const guint context = webkit_hit_test_result_get_context(hit);
    return (context & (WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION)) ==
           0;
}

// What reading the game's files freed stays in malloc's free lists, and the window's code stays mapped;
// hidden, the program needs little of either.
void on_window_hidden(GtkWidget*, gpointer) {
    platform::trim_working_set();
}

}  // namespace

// Members are built in declaration order: window_ and announcer_ exist before bridge_ takes them,
// and page_server_ exists before the body hands it to make_view.
MainWindow::MainWindow(GtkApplication* application, const web::AppContext& context,
                       const web::WindowConfig& config, ProgramHandlers& handlers)
    : context_(context),
      handlers_(handlers),
      label_(config.label),
      window_(GTK_WINDOW(gtk_application_window_new(application))),
      bridge_(context, handlers, window_, config.label, announcer_),
      page_server_(context),
      start_address_(own_origin_address(config.url)) {
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, config.width, config.height);
    // Only the minimum size is set; the other fields of the hints stay zero and are ignored under
    // GDK_HINT_MIN_SIZE.
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_decorated(window_, config.decorations);
    gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
    gtk_window_set_deletable(window_, config.closable);
    gtk_window_set_accept_focus(window_, config.focus);
    set_icons(window_, context);

    view_ = make_view(page_server_);
    bridge_.attach(view_);
    // The bridge and focus scripts are added to the content manager here, before the load at the
    // end of the constructor, so the first document already gets them.
    page_focus_.attach(window_, view_);

    // `this` is each handler's user data and nothing disconnects them, so the MainWindow must keep
    // its address while the window lives; it cannot be copied.
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "hide", G_CALLBACK(on_window_hidden), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);

    // The colour is set before anything is shown, so the first frame already has the page's
    // background.
    paint_page_background(window_, view_, context);
    // The view sits inside the announcer's overlay, and the overlay is the window's only child.
    gtk_container_add(GTK_CONTAINER(announcer_.overlay()), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), announcer_.overlay());
    gtk_widget_show(GTK_WIDGET(view_));
    if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
    // The load starts last, after the policy and load handlers are connected, so even the first
    // navigation passes through on_decide_policy.
    webkit_web_view_load_uri(view_, start_address_.c_str());
}

void MainWindow::load_foreign_page(const std::string& html, const std::string& base_uri) {
    // Remembered so that on_decide_policy lets exactly this URI through, in addition to the
    // program's own origin.
    foreign_page_ = base_uri;
    webkit_web_view_load_html(view_, html.c_str(), base_uri.c_str());
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<MainWindow*>(self);
    const app::CloseDecision decision =
        window.handlers_.window_event(window.label_, app::WindowEvent::CloseRequested);
    // TRUE stops GTK from destroying the window. Only KeepOpen keeps it; any other decision lets
    // the close go ahead.
    return decision == app::CloseDecision::KeepOpen;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& window = *static_cast<MainWindow*>(self);
    // From here alive() is false and the desktop's main_window() gives nullptr, so no caller
    // reaches the destroyed widgets.
    window.window_ = nullptr;
    window.view_ = nullptr;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    auto& window = *static_cast<MainWindow*>(self);
    // Requests for a new window are refused every time, whatever their target.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Response decisions are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    // Links, dropped files and scripts may not take the window away from the program's own pages.
    if (is_own_origin(target) || (!window.foreign_page_.empty() && target == window.foreign_page_)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<MainWindow*>(self);
    // A committed load replaces the document, so listeners the old page registered through the
    // bridge are dropped. A finished load then allows a reload after a later crash.
    if (event == WEBKIT_LOAD_COMMITTED) window.bridge_.forget_listeners();
    if (event == WEBKIT_LOAD_FINISHED) window.loaded_since_start_ = true;
}

// A crashed or killed web process leaves the window blank; the program goes on, so the page comes back.
void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
    auto& window = *static_cast<MainWindow*>(self);
    // No reload when the program itself ended the process, or when the page has not finished
    // loading since the last start or reload.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !window.loaded_since_start_) return;
    // Cleared so that if the reloaded page dies before it finishes loading, no second reload
    // follows.
    window.loaded_since_start_ = false;
    window.bridge_.forget_listeners();
    webkit_web_view_load_uri(view, window.start_address_.c_str());
}

}  // namespace brondal::gtk
