#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brondal {

// Calls `tick` at once and then every `interval` until `stop` is requested; a request wakes the wait at
// once. A tick that ran past its successor's time is followed at once, then on the usual beat.
template <typename Tick>
void run_every(std::chrono::milliseconds interval, std::stop_token stop, Tick&& tick) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable_any wake;
    auto next = Clock::now();
    while (!stop.stop_requested()) {
        tick();
        next = std::max(next + interval, Clock::now());
        std::unique_lock lock(mutex);
        wake.wait_until(lock, stop, next, [] { return false; });
    }
}

}  // namespace brondal
