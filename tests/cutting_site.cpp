#include "tests/cutting_site.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/ascii.hpp"
#include "common/fatal.hpp"

namespace brondal::tests {

namespace {

using Route = std::pair<std::string, std::string>;

// Routes with no scripted answer get this default: 404 with an empty body.
struct Answer {
    int status = 404;
    std::string body;
};

// The socket of one connection: its serving thread alone closes it, the site's stop only wakes it.
struct Connection {
    std::mutex mutex;
    int fd = -1;
    std::thread thread;

    // fd is cleared under the lock, so wake never calls shutdown on a descriptor number that was
    // closed and may have been reused.
    void close_once() {
        std::lock_guard lock(mutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void wake() {
        std::lock_guard lock(mutex);
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a departed peer give an
// error instead of SIGPIPE.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads more of the connection into `pending`; false when it ended.
bool receive(int fd, std::string& pending) {
    char chunk[16384];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending.append(chunk, static_cast<std::size_t>(got));
    return true;
}

struct Head {
    std::string method;
    std::string path;
    std::size_t content_length = 0;
};

// Splits the request line at its first two spaces and drops any query string from the path, so
// "POST /x?a=1 HTTP/1.1" gives POST and /x. Content-Length is matched case-insensitively and stays
// 0 when absent.
Head parse_head(std::string_view head) {
    Head parsed;
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t first_space = line.find(' ');
    const std::size_t second_space = line.find(' ', first_space + 1);
    parsed.method = std::string(line.substr(0, first_space));
    const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    parsed.path = std::string(target.substr(0, target.find('?')));
    // Each step starts at the CRLF before a header line and ends at the next CRLF. The head
    // excludes the blank line, so the last header runs to the end of the text.
    for (std::size_t at = line_end; at != std::string_view::npos && at + 2 < head.size();) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string_view header = head.substr(at + 2, next - at - 2);
        const std::size_t colon = header.find(':');
        if (colon != std::string_view::npos &&
            equals_ignoring_ascii_case(header.substr(0, colon), "Content-Length")) {
            parsed.content_length = std::stoul(std::string(header.substr(colon + 1)));
        }
        at = next;
    }
    return parsed;
}

std::string answer_head(const Answer& answer) {
    return "HTTP/1.1 " + std::to_string(answer.status) +
           " Scripted\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(answer.body.size()) + "\r\n\r\n";
}

}  // namespace

struct CuttingSite::Impl {
    int listener = -1;
    int port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    bool stopping = false;
    std::map<Route, Answer> answers;
    std::map<Route, std::map<int, Cut>> cuts;
    std::map<Route, int> seen;
    std::vector<Arrival> arrivals;
    std::list<Connection> connections;

    void accept_all() {
        for (int number = 0;; ++number) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex);
            // The stop is checked under the lock after accept4 returns, so a connection accepted
            // during shutdown is closed instead of getting a thread.
            if (stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) continue;
            // std::list keeps each Connection at a fixed address as more are added, which the
            // serving thread's reference needs.
            Connection& connection = connections.emplace_back();
            connection.fd = fd;
            connection.thread = std::thread([this, &connection, number] {
                serve(connection.fd, number);
                connection.close_once();
            });
        }
    }

    // The arrival's cut, if any, and the route's answer.
    std::pair<std::optional<Cut>, Answer> arrive(const Head& head, int connection, int earlier_requests) {
        std::lock_guard lock(mutex);
        const Route route{head.method, head.path};
        arrivals.push_back({head.method, head.path, connection, earlier_requests});
        // nth counts from 1 per route, so cut(method, path, 1, ...) hits the route's first
        // request.
        const int nth = ++seen[route];
        std::optional<Cut> cut;
        if (const auto planned = cuts.find(route); planned != cuts.end()) {
            if (const auto moment = planned->second.find(nth); moment != planned->second.end())
                cut = moment->second;
        }
        const auto answer = answers.find(route);
        return {cut, answer != answers.end() ? answer->second : Answer{}};
    }

    // Serves requests on the connection until one is cut or the client leaves.
    void serve(int fd, int number) {
        std::string pending;
        for (int served = 0;; ++served) {
            std::size_t head_end;
            while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
                if (!receive(fd, pending)) return;
            }
            const Head head = parse_head(std::string_view(pending).substr(0, head_end));
            const std::size_t body_start = head_end + 4;
            const auto [cut, answer] = arrive(head, number, served);
            const std::size_t wanted =
                cut == Cut::InRequestBody ? head.content_length / 2 : head.content_length;
            while (pending.size() - body_start < wanted) {
                if (!receive(fd, pending)) return;
            }
            if (cut == Cut::InRequestBody || cut == Cut::BeforeAnswer) return;
            // Only this request's head and body are removed, so pipelined bytes stay for the next
            // pass.
            pending.erase(0, body_start + head.content_length);

            const std::string answer_start = answer_head(answer);
            if (cut == Cut::AfterHead) {
                send_all(fd, answer_start);
                return;
            }
            if (cut == Cut::InAnswerBody) {
                send_all(fd, answer_start + answer.body.substr(0, answer.body.size() / 2));
                return;
            }
            // Without a cut, the connection stays open for the next request.
            if (!send_all(fd, answer_start + answer.body) || cut == Cut::AfterAnswer) return;
        }
    }
};

CuttingSite::CuttingSite() : impl_(std::make_unique<Impl>()) {
    Impl& site = *impl_;
    // The zeroed address has port 0, so bind takes a free port and getsockname reads back which
    // one.
    site.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (site.listener < 0 || ::bind(site.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(site.listener, 16) != 0 ||
        ::getsockname(site.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fatal("the cutting site found no free port on 127.0.0.1");
    }
    site.port = ntohs(address.sin_port);
    // The thread refers to the heap-held Impl, whose address stays fixed while impl_ owns it.
    site.acceptor = std::thread([&site] { site.accept_all(); });
}

// Setting stopping under the lock makes the acceptor close anything it accepts afterwards. The
// listener's shutdown is what ends its blocked accept4 so it can see the flag.
CuttingSite::~CuttingSite() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        for (auto& connection : impl_->connections)
            connection.wake();
    }
    ::shutdown(impl_->listener, SHUT_RDWR);
    impl_->acceptor.join();
    // No connection is added once the acceptor has seen the stop.
    for (auto& connection : impl_->connections)
        connection.thread.join();
    ::close(impl_->listener);
}

std::string CuttingSite::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

// Replaces any earlier answer for the same route.
void CuttingSite::on(std::string method, std::string path, int status, std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->answers.insert_or_assign({std::move(method), std::move(path)}, Answer{status, std::move(body)});
}

// A later call for the same route and nth replaces the earlier cut.
void CuttingSite::cut(std::string method, std::string path, int nth, Cut moment) {
    std::lock_guard lock(impl_->mutex);
    impl_->cuts[{std::move(method), std::move(path)}][nth] = moment;
}

// Returns a copy taken under the lock, in the order requests reached arrive.
std::vector<Arrival> CuttingSite::arrivals() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->arrivals;
}

int CuttingSite::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(std::ranges::count_if(impl_->arrivals, [&](const Arrival& arrival) {
        return arrival.method == method && arrival.path == path;
    }));
}

}  // namespace brondal::tests
