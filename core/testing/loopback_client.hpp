#pragma once

// A plain blocking TCP client on the loopback address, standing in for the browser. Every wait is
// bounded so that a failing test cannot hang.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace brondal::core::testing {

class LoopbackClient {
  public:
    explicit LoopbackClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;
    ~LoopbackClient() { ::close(fd_); }

    bool connected() const { return connected_; }
    void send(std::string_view data) { (void)::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }
    void shutdown_send() { ::shutdown(fd_, SHUT_WR); }

    // Everything the server writes until it closes the connection (at most 10 s).
    std::string read_until_closed() {
        std::string reply;
        char buffer[512];
        while (wait_readable(std::chrono::seconds(10))) {
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            reply.append(buffer, static_cast<size_t>(got));
        }
        return reply;
    }

    bool wait_readable(std::chrono::milliseconds wait) {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// A request head with the given request line and a few ordinary headers.
inline std::string request_head(std::string_view request_line) {
    return std::string(request_line) + "\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

}  // namespace brondal::core::testing
