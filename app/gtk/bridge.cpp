/*
 * Connects a WebKit view to the program. attach registers a script message handler that can
 * answer, and it injects the bridge script into top frames of the program's own origin. Each
 * message then goes through on_message to handle, which reads the call's name and judges the
 * caller by the view's current address and this window's label. route_call then picks a refusal, a
 * built-in operation or the program's dispatcher, and the call's one ScriptReply answers it.
 * deliver_event runs the page-side delivery function once for each listener of an event, and it
 * does nothing until attach has set the view.
 */
#include "app/gtk/bridge.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/gtk/bridge_script.hpp"
#include "app/gtk/page_server.hpp"
#include "app/web/config/page_permissions.hpp"

namespace brondal::gtk {
namespace {

// Gives the message's "name" property only when the message is an object and the name is a string;
// any other shape yields an empty name, which goes on to routing unchanged.
std::string call_name(JSCValue* message) {
    if (!jsc_value_is_object(message)) return "";
    g_autoptr(JSCValue) name = jsc_value_object_get_property(message, "name");
    if (!jsc_value_is_string(name)) return "";
    g_autofree char* text = jsc_value_to_string(name);
    // jsc_value_to_string can give null, and building a std::string from null is undefined.
    return text ? text : "";
}

// The call's arguments as the dispatcher takes them: the JSON text of the value, or the bytes the page
// sent as a list of numbers.
std::variant<std::string, std::vector<std::uint8_t>> call_arguments(JSCValue* message) {
    // A message that is not an object is treated as a call with JSON null as its arguments.
    if (!jsc_value_is_object(message)) return std::string("null");
    // "bytes" wins over "args": a message carrying both is handled as binary.
    if (jsc_value_object_has_property(message, "bytes")) {
        g_autoptr(JSCValue) list = jsc_value_object_get_property(message, "bytes");
        std::vector<std::uint8_t> bytes;
        // A "bytes" member that is not an array gives an empty byte vector rather than a refusal.
        if (jsc_value_is_array(list)) {
            g_autoptr(JSCValue) length = jsc_value_object_get_property(list, "length");
            const auto count = static_cast<guint>(jsc_value_to_int32(length));
            for (guint i = 0; i < count; ++i) {
                g_autoptr(JSCValue) item = jsc_value_object_get_property_at_index(list, i);
                // Each element goes through int32 and is then cut to eight bits, so 300 arrives as
                // 44 and -1 as 255.
                bytes.push_back(static_cast<std::uint8_t>(jsc_value_to_int32(item)));
            }
        }
        return bytes;
    }
    g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
    // A missing "args" member means JSON null.
    if (jsc_value_is_undefined(args)) return std::string("null");
    // Compact JSON (indent 0); if serialisation fails and gives null, the text falls back to
    // "null".
    g_autofree char* json = jsc_value_to_json(args, 0);
    return std::string(json ? json : "null");
}

}  // namespace

Bridge::Bridge(const web::AppContext& context, ProgramHandlers& handlers, GtkWindow* window,
               std::string window_label, Announcer& announcer)
    : context_(context),
      handlers_(handlers),
      window_(window),
      window_label_(std::move(window_label)),
      announcer_(announcer) {}

void Bridge::attach(WebKitWebView* view) {
    // Kept for the address check in handle and for event delivery.
    view_ = view;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const std::string handler(MESSAGE_HANDLER);
    // The reply-capable variant hands each message a WebKitScriptMessageReply that must be
    // answered.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
    // The signal detail is the handler name, so only this handler's messages arrive. `this` is the
    // user data, so the Bridge must outlive the connection.
    g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_message), this);

    // Only the program's own pages get the entry points; the handler itself still checks every caller.
    const std::string own_pages = own_origin_address("*");
    // WebKit takes the allow list as a NULL-terminated array of address patterns.
    const char* allow_list[] = {own_pages.c_str(), nullptr};
    const std::string source(BRIDGE_SCRIPT);
    // Injected at document start and into the top frame only, so the global exists before any page
    // script runs and subframes never get it.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    static_cast<Bridge*>(self)->handle(message, reply);
    // TRUE tells WebKit the message is taken and the reply will be answered, possibly later.
    return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
    // Each route below moves this one reply to exactly one consumer or answers it directly.
    auto answer = std::make_unique<ScriptReply>(reply, jsc_value_get_context(message));
    std::string name = call_name(message);
    // The handler answers whatever document the view shows, so the caller is the view's current page.
    const char* uri = webkit_web_view_get_uri(view_);
    // A null address, as before any load, counts as not the program's own origin.
    const web::Caller caller{uri != nullptr && is_own_origin(uri), window_label_};

    switch (web::route_call(context_.permissions, name, caller)) {
        case web::CallRoute::Refused:
            answer->reject(web::acl_refusal(name));
            return;
        case web::CallRoute::BuiltIn: {
            auto arguments = call_arguments(message);
            nlohmann::json args = nlohmann::json::object();
            // Byte calls leave args as an empty object. Parsing without exceptions turns malformed
            // text into a discarded value, which the member checks in run_built_in then reject.
            if (const auto* text = std::get_if<std::string>(&arguments)) {
                args = nlohmann::json::parse(*text, nullptr, false);
            }
            run_built_in(name, args, std::move(answer));
            return;
        }
        case web::CallRoute::ProgramCommand: {
            // Program commands get the raw arguments, either JSON text or bytes.
            app::CommandMessage command{name, call_arguments(message), std::move(answer)};
            // A false result means no handler took the command, so it is rejected here through the
            // command's reply.
            if (!handlers_.invoke(command)) command.reply->reject("Command " + name + " not found");
            return;
        }
    }
}

void Bridge::deliver_event(std::string_view name, const std::string& payload_json) {
    // Before attach there is no page to call, and the event is dropped.
    if (!view_) return;
    const std::string body(DELIVER_EVENT_BODY);
    // Listeners are matched by exact event name, and each match gets its own JavaScript call.
    for (const Listener& listener : listeners_) {
        if (listener.event != name) continue;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        // The argument names and types match DELIVER_EVENT_BODY: the handler as int64, the
        // listener id as uint64 and the payload as JSON text.
        g_variant_dict_insert(&arguments, "handler", "x", static_cast<gint64>(listener.handler));
        g_variant_dict_insert(&arguments, "event", "s", listener.event.c_str());
        g_variant_dict_insert(&arguments, "listener", "t", static_cast<guint64>(listener.id));
        g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
        // Fire and forget: with no cancellable and no callback, errors thrown in the page are not
        // reported back.
        webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()),
                                                       g_variant_dict_end(&arguments), nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    }
}

}  // namespace brondal::gtk
