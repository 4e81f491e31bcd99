#pragma once

// A value behind its own mutex. A holder that leaves by an exception may have left the value half
// changed, so the lock is marked broken and every later holder stops with a fatal error instead of
// working on that value.

#include <exception>
#include <mutex>
#include <utility>

#include "common/fatal.hpp"

namespace brondal {

inline constexpr const char* LOCK_BROKEN_MESSAGE =
    "a lock was left broken by a holder that failed while holding it";

template <typename T>
class Locked {
  public:
    class Guard {
      public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_at_entry_) owner_.broken_ = true;
            owner_.mutex_.unlock();
        }

        T& operator*() const { return owner_.value_; }
        T* operator->() const { return &owner_.value_; }

      private:
        friend class Locked;
        explicit Guard(Locked& owner) : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()) {
            owner_.mutex_.lock();
            if (owner_.broken_) fatal(LOCK_BROKEN_MESSAGE);
        }

        Locked& owner_;
        int exceptions_at_entry_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Held until the guard goes out of scope; keep that scope short.
    [[nodiscard]] Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    bool broken_ = false;
    T value_{};
};

}  // namespace brondal
