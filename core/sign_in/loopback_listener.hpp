#pragma once

// The small HTTP server on the loopback address that receives the browser at the end of a sign-in. It
// serves one connection at a time, reads only a request head, and blocks no longer than one check
// interval between two calls of the caller's stop check.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "core/sign_in/browser_callback.hpp"
#include "platform/loopback_socket.hpp"

namespace brondal::core {

inline constexpr std::chrono::milliseconds REQUEST_READ_TIMEOUT{5000};
inline constexpr std::size_t REQUEST_READ_CHUNK = 1024;
inline constexpr std::size_t MAX_REQUEST_BYTES = 8192;
inline constexpr std::string_view NOT_FOUND_REPLY =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// A browser reads the few bytes of the redirect at once; this only bounds a peer that never reads.
inline constexpr std::chrono::milliseconds REDIRECT_WRITE_LIMIT{5000};

// Called between bounded waits; true ends the wait at once.
using StopCheck = std::function<bool()>;

struct ListenLimits {
    std::chrono::milliseconds read_timeout = REQUEST_READ_TIMEOUT;
    // The longest single blocking wait between two stop checks.
    std::chrono::milliseconds check_interval{250};
};

Expected<platform::TcpListener, platform::SocketError> bind_loopback();

std::string listen_error_text(const platform::SocketError& error);

struct LoopbackRead {
    enum class Kind { Target, Rejected, Stopped };
    Kind kind;
    std::string target;
};

// Reads one request head until `deadline` and gives the target of its GET request line.
LoopbackRead loopback_read(platform::TcpConnection& connection,
                           std::chrono::steady_clock::time_point deadline, const StopCheck& should_stop,
                           std::chrono::milliseconds check_interval);

struct ReceivedCallback {
    platform::TcpConnection connection;  // still open, for send_redirect
    BrowserCallback callback;
};

// Serves connections until one carries the callback of the sign-in with `state`. None when
// `should_stop` ended the wait; an error when accepting failed.
Expected<std::optional<ReceivedCallback>, platform::SocketError> wait_for_callback(
    platform::TcpListener& listener, std::string_view state, const StopCheck& should_stop,
    ListenLimits limits = {});

// Writes the 302 redirect to `location` and closes the connection; failures are ignored.
void send_redirect(platform::TcpConnection connection, std::string_view location);

}  // namespace brondal::core
