#include "app/gtk/script_reply.hpp"

#include "app/gtk/main_thread.hpp"
#include "common/fatal.hpp"

namespace brondal::gtk {

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

ScriptReply::~ScriptReply() {
    // The references belong to the main thread; an unanswered call is left for WebKit to settle.
    post_to_main_thread([reply = reply_, context = context_] {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
}

void ScriptReply::resolve(std::string json) {
    if (answered_.exchange(true)) fatal("a page call was answered twice");
    post_to_main_thread([reply = webkit_script_message_reply_ref(reply_),
                         context = JSC_CONTEXT(g_object_ref(context_)), json = std::move(json)] {
        // As text, parsed by the injected script: an object handed over as a value reaches the page with
        // its keys reordered, and the page's records keep the order they were written in.
        g_autoptr(JSCValue) value = jsc_value_new_string(context, json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
}

void ScriptReply::reject(std::string text) {
    if (answered_.exchange(true)) fatal("a page call was answered twice");
    post_to_main_thread([reply = webkit_script_message_reply_ref(reply_), text = std::move(text)] {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
        webkit_script_message_reply_unref(reply);
    });
}

}  // namespace brondal::gtk
