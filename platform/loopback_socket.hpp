#pragma once

// TCP sockets on the IPv4 loopback address for the sign-in callback. Every wait is bounded by the
// caller's timeout, so a silent or slow peer can never hold a thread past the caller's next check.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::platform {

// The operating system's error text for a failed socket call.
struct SocketError {
    std::string message;
};

// What a socket object holds once moved from.
inline constexpr std::intptr_t NO_SOCKET = -1;

class TcpConnection {
  public:
    enum class ReadStatus { Data, Closed, TimedOut };
    struct ReadResult {
        ReadStatus status;
        size_t size = 0;
    };

    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // One read of at most `buffer.size()` bytes, waiting at most `wait` for data to arrive.
    Expected<ReadResult, SocketError> read_some(std::span<char> buffer, std::chrono::milliseconds wait);
    // Writes as much of `data` as the peer takes within `wait` in all; gives the number of bytes written.
    Expected<size_t, SocketError> write_some(std::string_view data, std::chrono::milliseconds wait);
    void shutdown_send();

  private:
    friend class TcpListener;
    explicit TcpConnection(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // the system's own socket, or NO_SOCKET once moved from
};

class TcpListener {
  public:
    // Binds 127.0.0.1 at a port that the operating system picks.
    static Expected<TcpListener, SocketError> bind_loopback();

    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    std::uint16_t port() const { return port_; }
    // Waits at most `wait` for a connection; none when no connection arrived in that time.
    Expected<std::optional<TcpConnection>, SocketError> accept(std::chrono::milliseconds wait);

  private:
    TcpListener(std::intptr_t handle, std::uint16_t port) : handle_(handle), port_(port) {}
    std::intptr_t handle_;  // as in TcpConnection
    std::uint16_t port_;
};

}  // namespace brondal::platform
