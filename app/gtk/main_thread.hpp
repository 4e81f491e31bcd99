#pragma once

#include <functional>

namespace brondal::gtk {

// Runs `work` later on the main thread, from any thread.
void post_to_main_thread(std::function<void()> work);

}  // namespace brondal::gtk
