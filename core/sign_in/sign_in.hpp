#pragma once

// The browser sign-in: `sign_in_start` opens the site's authorization page with a PKCE challenge and a
// listener on the loopback address; `sign_in_finish` waits for the browser to come back, trades the code
// for a token and stores it.

#include <chrono>
#include <string>

#include "common/expected.hpp"
#include "core/sign_in/loopback_listener.hpp"
#include "core/state/app_state.hpp"
#include "core/state/shell.hpp"

namespace brondal::core {

inline constexpr std::chrono::milliseconds SIGN_IN_TIMEOUT = std::chrono::seconds(300);
inline constexpr std::chrono::milliseconds CANCEL_POLL_INTERVAL{250};

struct SignInLimits {
    std::chrono::milliseconds timeout = SIGN_IN_TIMEOUT;
    std::chrono::milliseconds cancel_poll = CANCEL_POLL_INTERVAL;
    std::chrono::milliseconds read_timeout = REQUEST_READ_TIMEOUT;
};

// The authorization address that was opened (the page offers it to copy), or the error text.
Expected<std::string, std::string> sign_in_start(Shell& shell, AppState& state);

// The signed-in user's BattleTag, or the error text.
Expected<std::string, std::string> sign_in_finish(AppState& state, const SignInLimits& limits = {});

struct AwaitOutcome {
    enum class Kind { Callback, ListenFailed, Cancelled, TimedOut };
    Kind kind;
    std::optional<ReceivedCallback> callback;      // Kind::Callback
    std::optional<platform::SocketError> failure;  // Kind::ListenFailed
};

// Serves the listener until the callback with `expected_state` arrives, the cancel flag of `state` is
// set (also before the wait), or `limits.timeout` passes.
AwaitOutcome await_browser_callback(platform::TcpListener& listener, std::string_view expected_state,
                                    AppState& state, const SignInLimits& limits = {});

}  // namespace brondal::core
