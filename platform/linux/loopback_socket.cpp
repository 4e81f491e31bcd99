/*
 * Serves TCP on the IPv4 loopback address: a listener on a port the system picks, and the
 * connections it accepts. Every step that could block is a poll with a timeout followed by a
 * nonblocking call, so each call returns within about its wait. Both types own their descriptor.
 * Moving leaves NO_SOCKET in the source, which close skips.
 */
#include "platform/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/descriptor.hpp"

namespace brondal::platform {
namespace {

// Connections beyond the one being served wait here; a browser opens only a few.
constexpr int LISTEN_BACKLOG = 16;

// Handles are kept as intptr_t and hold an int descriptor, narrowed back here.
int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Fits the wait into poll's int milliseconds: zero or less polls without waiting, and anything
// past a minute waits one minute, so 90 s gives 60000.
int to_poll_timeout(std::chrono::milliseconds wait) {
    if (wait.count() <= 0) return 0;
    if (wait.count() > 60'000) return 60'000;
    return static_cast<int>(wait.count());
}

// True when `events` became ready within `wait`; an interrupted poll counts as not ready.
Expected<bool, SocketError> wait_for(int fd, short events, std::chrono::milliseconds wait) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, to_poll_timeout(wait));
    if (ready < 0) {
        if (errno == EINTR) return false;
        return Unexpected(SocketError{last_error().message()});
    }
    return ready > 0;
}

bool is_retryable_accept_error(int error) {
    // The peer gave up between poll and accept, or a signal came in: the listener itself is fine.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED ||
           error == EPROTO || error == ENETDOWN || error == ENOPROTOOPT || error == EHOSTDOWN ||
           error == ENONET || error == EHOSTUNREACH || error == EOPNOTSUPP || error == ENETUNREACH;
}

}  // namespace

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_SOCKET)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        if (handle_ != NO_SOCKET) ::close(descriptor(handle_));
        handle_ = std::exchange(other.handle_, NO_SOCKET);
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    if (handle_ != NO_SOCKET) ::close(descriptor(handle_));
}

Expected<TcpConnection::ReadResult, SocketError> TcpConnection::read_some(std::span<char> buffer,
                                                                          std::chrono::milliseconds wait) {
    bool readable = TRY(wait_for(descriptor(handle_), POLLIN, wait));
    if (!readable) return ReadResult{ReadStatus::TimedOut};
    ssize_t got = ::recv(descriptor(handle_), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) {
        // Readable but empty, or interrupted, counts as a timeout so the caller simply tries
        // again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return ReadResult{ReadStatus::TimedOut};
        return Unexpected(SocketError{last_error().message()});
    }
    if (got == 0) return ReadResult{ReadStatus::Closed};
    return ReadResult{ReadStatus::Data, static_cast<size_t>(got)};
}

Expected<size_t, SocketError> TcpConnection::write_some(std::string_view data,
                                                        std::chrono::milliseconds wait) {
    // One deadline covers the whole write, each wait getting only the time left; a result below
    // data.size() means the deadline passed.
    auto deadline = std::chrono::steady_clock::now() + wait;
    size_t written = 0;
    while (written < data.size()) {
        // MSG_NOSIGNAL: a peer that already left must not end the program with SIGPIPE.
        ssize_t sent = ::send(descriptor(handle_), data.data() + written, data.size() - written,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            written += static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return Unexpected(SocketError{last_error().message()});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // The bool is dropped: after a timeout the next send fails with EAGAIN and the deadline
        // check ends the loop.
        TRY(wait_for(descriptor(handle_), POLLOUT, left));
    }
    return written;
}

// Closes only the sending side: the peer reads end of data while this side can still read.
void TcpConnection::shutdown_send() {
    ::shutdown(descriptor(handle_), SHUT_WR);
}

Expected<TcpListener, SocketError> TcpListener::bind_loopback() {
    // Nonblocking, so accept4 after a poll returns at once even if the waiting connection went
    // away meanwhile.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Unexpected(SocketError{last_error().message()});
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname reads back which one, and ntohs turns
    // it to host order below.
    address.sin_port = 0;
    // Bound to loopback only, so no other machine can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The message is taken before close, which may change errno.
        SocketError error{last_error().message()};
        ::close(fd);
        return Unexpected(std::move(error));
    }
    return TcpListener(fd, ntohs(address.sin_port));
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_SOCKET)), port_(other.port_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        if (handle_ != NO_SOCKET) ::close(descriptor(handle_));
        handle_ = std::exchange(other.handle_, NO_SOCKET);
        port_ = other.port_;
    }
    return *this;
}

TcpListener::~TcpListener() {
    if (handle_ != NO_SOCKET) ::close(descriptor(handle_));
}

Expected<std::optional<TcpConnection>, SocketError> TcpListener::accept(std::chrono::milliseconds wait) {
    bool ready = TRY(wait_for(descriptor(handle_), POLLIN, wait));
    if (!ready) return std::optional<TcpConnection>();
    // No peer address is asked for; the new socket is nonblocking and close-on-exec from the same
    // call.
    int fd = ::accept4(descriptor(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // A retryable failure looks to the caller like no connection within the wait.
        if (is_retryable_accept_error(errno)) return std::optional<TcpConnection>();
        return Unexpected(SocketError{last_error().message()});
    }
    return std::optional<TcpConnection>(TcpConnection(fd));
}

}  // namespace brondal::platform
