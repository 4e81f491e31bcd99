/*
 * Keeps one malloc'd block aside and installs a new-handler that frees it when operator new fails,
 * so the allocation retries and succeeds; `spent` then makes every check throw until the reserve
 * is held again.
 */
#include "common/memory_reserve.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace brondal {

namespace {

// Enough for nlohmann to destroy an array of four million values.
constexpr std::size_t RESERVE_BYTES = std::size_t{64} << 20;

std::mutex reserve_mutex;
void* reserve = nullptr;
std::atomic<bool> spent{false};

void give_back_reserve() {
    const std::lock_guard lock(reserve_mutex);
    // With no block left, throwing ends the failing allocation instead of letting operator new
    // retry forever.
    if (reserve == nullptr) throw std::bad_alloc();
    std::free(reserve);
    reserve = nullptr;
    spent = true;
}

}  // namespace

void hold_memory_reserve() {
    static std::once_flag installed;
    std::call_once(installed, [] { std::set_new_handler(give_back_reserve); });
    const std::lock_guard lock(reserve_mutex);
    if (reserve == nullptr) reserve = std::malloc(RESERVE_BYTES);
    spent = false;
}

void stop_when_memory_ran_out() {
    if (spent) throw std::bad_alloc();
}

}  // namespace brondal
