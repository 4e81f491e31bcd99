// The built-in operations that the page permissions admit: event listening and emitting, the open dialog,
// the window's read-only queries, reading a text out and the program's identity.

#include <optional>

#include "app/gtk/bridge.hpp"
#include "app/gtk/main_thread.hpp"
#include "app/records/compact_json.hpp"
#include "common/utf8.hpp"
#include "platform/linux/owned_object.hpp"

namespace brondal::gtk {
namespace {

// Rejection text for calls whose arguments fail the checks below.
std::string invalid_args(const std::string& name) {
    return "invalid args for command `" + name + "`";
}

// Yields a value only for a string under key in an object. A missing key, a non-object or
// {"event": 5} all give nullopt.
std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
    return object[key].get<std::string>();
}

// Takes signed and unsigned integers but not 1.0, so {"handler": 1.0} is rejected.
std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_number_integer()) return std::nullopt;
    return object[key].get<std::int64_t>();
}

// An optional flag: false when absent or null, nothing when it is there but no boolean.
std::optional<bool> flag_member(const nlohmann::json& object, const char* key) {
    // Does not check that object is an object, so callers test options.is_object() first.
    if (!object.contains(key) || object[key].is_null()) return false;
    if (!object[key].is_boolean()) return std::nullopt;
    return object[key].get<bool>();
}

nlohmann::json size_json(int width, int height) {
    return {{"width", width}, {"height", height}};
}

// A chosen path as the page gets it; paths that are no UTF-8 cannot travel as JSON text.
std::optional<std::string> chosen_path(GFile* file) {
    // g_file_get_path gives null for files with no local path, and such a choice is then treated
    // like a non-UTF-8 one.
    g_autofree char* path = g_file_get_path(file);
    if (!path || !is_valid_utf8(path)) return std::nullopt;
    return std::string(path);
}

}  // namespace

// Matches the name exactly, top to bottom. Every branch answers the reply once, directly or
// through the dialog's response.
void Bridge::run_built_in(const std::string& name, const nlohmann::json& args,
                          std::unique_ptr<ScriptReply> reply) {
    if (name == "event|listen") {
        const auto event = string_member(args, "event");
        const auto handler = integer_member(args, "handler");
        if (!event || !handler) return reply->reject(invalid_args(name));
        // Ids start at 1 and only grow, so forget_listeners never causes an old id to be reused.
        const std::uint64_t id = next_listener_++;
        // Registering the same event and handler twice gives two ids and two deliveries per event.
        listeners_.push_back(Listener{id, *event, *handler});
        return reply->resolve(nlohmann::json(id).dump());
    }
    if (name == "event|unlisten") {
        const auto event = string_member(args, "event");
        const auto id = integer_member(args, "eventId");
        if (!event || !id) return reply->reject(invalid_args(name));
        // Removal needs both the event and the id to match; an unknown pair still resolves with
        // null.
        std::erase_if(listeners_, [&](const Listener& listener) {
            return listener.event == *event && static_cast<std::int64_t>(listener.id) == *id;
        });
        return reply->resolve("null");
    }
    if (name == "event|emit") {
        const auto event = string_member(args, "event");
        if (!event) return reply->reject(invalid_args(name));
        // A missing payload is sent as JSON null.
        const nlohmann::json payload = args.contains("payload") ? args["payload"] : nlohmann::json();
        // After the answer, as an event from the program would come.
        post_to_main_thread(
            [this, event = *event, payload = payload.dump()] { deliver_event(event, payload); });
        return reply->resolve("null");
    }
    if (name == "dialog|open") {
        const nlohmann::json options =
            args.is_object() && args.contains("options") ? args["options"] : nlohmann::json::object();
        // A flag that is null or absent counts as false, but {"directory": "yes"} or non-object
        // options give nullopt and the call is rejected.
        const auto directory = options.is_object() ? flag_member(options, "directory") : std::nullopt;
        const auto multiple = options.is_object() ? flag_member(options, "multiple") : std::nullopt;
        if (!directory || !multiple) return reply->reject(invalid_args(name));
        // The title is used only when it is a string; otherwise open_dialog applies its default.
        return open_dialog(*directory, *multiple, string_member(options, "title"), std::move(reply));
    }
    // Identity values answer as JSON strings, so the page receives plain strings.
    if (name == "app|version") return reply->resolve(nlohmann::json(context_.configuration.version).dump());
    if (name == "app|name") return reply->resolve(nlohmann::json(context_.configuration.product_name).dump());
    if (name == "app|identifier")
        return reply->resolve(nlohmann::json(context_.configuration.identifier).dump());
    if (name == "window|announce") {
        const auto text = string_member(args, "text");
        if (!text) return reply->reject(invalid_args(name));
        announcer_.announce(*text);
        return reply->resolve("null");
    }
    // Every other window operation is a read-only query. A missing label means this window, and
    // the part after the seven characters "window|" names the query.
    if (name.starts_with("window|")) {
        const auto label = string_member(args, "label");
        if (label && *label != window_label_) return reply->reject("window not found");
        return reply->resolve(window_query(std::string_view(name).substr(7)).dump());
    }
    reply->reject("Command " + name + " not found");
}

// Reads GTK state at call time and answers with a boolean, the title string, the integer scale or
// a width/height object. Any unrecognised operation falls through to the outer size.
nlohmann::json Bridge::window_query(std::string_view operation) const {
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* surface = gtk_widget_get_window(widget);
    const int scale = gtk_widget_get_scale_factor(widget);
    // A window not yet realised has no GdkWindow. Its state is then empty, so is_minimized is
    // false and the outer size is 0 by 0.
    const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
    if (operation == "is_visible") return gtk_widget_get_visible(widget) != FALSE;
    if (operation == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (operation == "is_maximized") return gtk_window_is_maximized(window_) != FALSE;
    if (operation == "is_focused") return gtk_window_is_active(window_) != FALSE;
    if (operation == "title") return gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "";
    if (operation == "scale_factor") return scale;
    if (operation == "inner_size") {
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_));
        // Sizes are in device pixels: a content area of 800 by 600 at scale 2 reports 1600 by
        // 1200.
        return size_json(gtk_widget_get_allocated_width(content) * scale,
                         gtk_widget_get_allocated_height(content) * scale);
    }
    // outer_size
    GdkRectangle frame{0, 0, 0, 0};
    // Frame extents include the window decorations, unlike the inner size.
    if (surface) gdk_window_get_frame_extents(surface, &frame);
    return size_json(frame.width * scale, frame.height * scale);
}

void Bridge::open_dialog(bool directory, bool multiple, const std::optional<std::string>& chosen_title,
                         std::unique_ptr<ScriptReply> reply) {
    const std::string title = chosen_title.value_or("Choose your World of Warcraft folder");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), window_,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    // Modal to this window, so the page cannot be used while the chooser is open.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);

    // The dialog's own reference goes with its one answer.
    struct Pending {
        std::unique_ptr<ScriptReply> reply;
        bool multiple;
        platform::OwnedObject<GtkFileChooserNative> chooser;
    };
    // Pending carries the reply and a reference to the chooser into the response handler, which
    // owns it from then on.
    auto* pending =
        new Pending{std::move(reply), multiple, platform::OwnedObject<GtkFileChooserNative>(chooser)};
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         // Taking ownership here frees Pending, and with it the chooser reference,
                         // on every path out, including the early rejection.
                         std::unique_ptr<Pending> answered(static_cast<Pending*>(data));
                         nlohmann::json answer;
                         // Any response other than accept, such as cancel or closing the dialog,
                         // resolves with null.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             g_autoslist(GFile) files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                             nlohmann::json paths = nlohmann::json::array();
                             // A single path that cannot become JSON text rejects the whole
                             // answer, even when others were fine.
                             bool readable = true;
                             for (GSList* item = files; item; item = item->next) {
                                 auto path = chosen_path(G_FILE(item->data));
                                 if (path) paths.push_back(*path);
                                 readable = readable && path.has_value();
                             }
                             if (!readable) {
                                 answered->reply->reject(std::string(app::INVALID_PATH_TEXT));
                                 return;
                             }
                             // With multiple selection the page gets an array; otherwise it gets
                             // the first path, or null if the list is empty.
                             if (answered->multiple) {
                                 answer = paths;
                             } else if (!paths.empty()) {
                                 answer = paths.front();
                             }
                         }
                         answered->reply->resolve(answer.dump());
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace brondal::gtk
