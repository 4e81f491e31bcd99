#pragma once

// A task runtime for tests on real threads: any number of tasks run at once, and every task, also one
// that a task started, has been joined before the runtime is gone.

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brondal::app::testing {

class TaskRuntime {
  public:
    TaskRuntime() = default;
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime() { join(); }

    void spawn(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(task));
    }

    // Waits until every task has ended, those started meanwhile included.
    void join() {
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard lock(mutex_);
                running.swap(threads_);
            }
            if (running.empty()) return;
            for (auto& thread : running)
                thread.join();
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace brondal::app::testing
