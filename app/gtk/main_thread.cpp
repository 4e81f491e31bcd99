/*
 * Moves work onto the GLib main loop of the default context. Each function is moved to the heap
 * and run once by run_once, which removes its source afterwards. free_work deletes the function
 * when GLib destroys that source.
 */
#include "app/gtk/main_thread.hpp"

#include <glib.h>

namespace brondal::gtk {
namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_work(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post_to_main_thread(std::function<void()> work) {
    // On a thread that owns the default context, this runs `work` at once instead of queueing it.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                               new std::function<void()>(std::move(work)), free_work);
}

void run_when_idle(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_once, new std::function<void()>(std::move(work)), free_work);
}

void run_after(std::chrono::milliseconds delay, std::function<void()> work) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                       new std::function<void()>(std::move(work)), free_work);
}

}  // namespace brondal::gtk
