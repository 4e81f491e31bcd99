#pragma once

#include <chrono>
#include <functional>

namespace brondal::gtk {

// Runs `work` later on the main thread, from any thread.
void post_to_main_thread(std::function<void()> work);

// Runs `work` on the main thread once the current callback has returned and nothing more urgent waits:
// a D-Bus method handler answers its caller before `work` runs. Main thread.
void run_when_idle(std::function<void()> work);

// Runs `work` on the main thread once `delay` has passed. Main thread.
void run_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace brondal::gtk
