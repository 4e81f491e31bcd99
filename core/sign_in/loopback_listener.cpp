/*
 * Serves the loopback end of the browser sign-in. wait_for_callback accepts one connection at a
 * time, and loopback_read gathers its request head under a deadline and a size cap. The target of
 * the GET line then goes to parse_callback. Other requests get a 404 or are dropped unanswered,
 * while the matching connection goes back still open so that send_redirect can answer it once the
 * sign-in work is done.
 */
#include "core/sign_in/loopback_listener.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/url/whatwg_url.hpp"
#include "common/utf8.hpp"

namespace brondal::core {
namespace {

using platform::TcpConnection;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::string_view HEAD_END = "\r\n\r\n";

// Only an exact uppercase "GET" before the first space is accepted. The target runs to the next
// space, so a double space yields an empty target, and a line without a version yields the whole
// rest.
std::optional<std::string> request_target(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t space = line.find(' ');
    if (space == std::string_view::npos || line.substr(0, space) != "GET") return std::nullopt;
    std::string_view after = line.substr(space + 1);
    return std::string(after.substr(0, after.find(' ')));
}

// Bytes that would end or split a header line go out percent-encoded, so a site address with control
// characters in it cannot add headers to the reply.
std::string header_safe(std::string_view text) {
    std::string out;
    for (char c : text)
        append_encoded(out, c, [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
    return out;
}

// Writes all of `data` unless the peer fails or `should_stop` ends the wait.
void write_reply(TcpConnection& connection, std::string_view data, const StopCheck& should_stop,
                 milliseconds check_interval) {
    // Each write waits at most one check interval, so the stop check runs between writes; a failed
    // write abandons the rest.
    while (!data.empty() && !should_stop()) {
        auto written = connection.write_some(data, check_interval);
        if (!written) return;
        data.remove_prefix(*written);
    }
}

}  // namespace

Expected<platform::TcpListener, platform::SocketError> bind_loopback() {
    return platform::TcpListener::bind_loopback();
}

std::string listen_error_text(const platform::SocketError& error) {
    return "Couldn't listen for the browser: " + error.message;
}

LoopbackRead loopback_read(TcpConnection& connection, steady_clock::time_point deadline,
                           const StopCheck& should_stop, milliseconds check_interval) {
    std::string buffer;
    std::array<char, REQUEST_READ_CHUNK> chunk;
    while (true) {
        if (should_stop()) return {LoopbackRead::Kind::Stopped, {}};
        // Time left is rounded down to whole milliseconds, so less than 1ms left already counts as
        // past the deadline.
        auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return {LoopbackRead::Kind::Rejected, {}};
        // The smaller of time left and check interval bounds the wait, which keeps both the
        // deadline and the stop check on time.
        auto read = connection.read_some(chunk, std::min(left, check_interval));
        // A peer that closes before the blank line, as a half-open client does, is dropped.
        if (!read || read->status == TcpConnection::ReadStatus::Closed)
            return {LoopbackRead::Kind::Rejected, {}};
        if (read->status == TcpConnection::ReadStatus::TimedOut) continue;
        // The cap covers everything read, so an 8192-byte head passes and an 8193-byte one is
        // dropped.
        if (buffer.size() + read->size > MAX_REQUEST_BYTES) return {LoopbackRead::Kind::Rejected, {}};
        // Only the new bytes and the three before them can complete the blank line.
        size_t search_from = buffer.size() >= HEAD_END.size() - 1 ? buffer.size() - (HEAD_END.size() - 1) : 0;
        buffer.append(chunk.data(), read->size);
        if (buffer.find(HEAD_END, search_from) != std::string::npos) break;
    }
    // This also covers any bytes read after the blank line.
    if (!is_valid_utf8(buffer)) return {LoopbackRead::Kind::Rejected, {}};
    auto target = request_target(buffer);
    if (!target) return {LoopbackRead::Kind::Rejected, {}};
    return {LoopbackRead::Kind::Target, std::move(*target)};
}

Expected<std::optional<ReceivedCallback>, platform::SocketError> wait_for_callback(
    platform::TcpListener& listener, std::string_view state, const StopCheck& should_stop,
    ListenLimits limits) {
    while (!should_stop()) {
        auto accepted = listener.accept(limits.check_interval);
        if (!accepted) return Unexpected(std::move(accepted).error());
        if (!accepted->has_value()) continue;
        TcpConnection connection = std::move(**accepted);
        // The read deadline starts at accept. A silent client, or one that trickles headers,
        // therefore loses its turn after read_timeout, and the next queued connection is served.
        auto read = loopback_read(connection, steady_clock::now() + limits.read_timeout, should_stop,
                                  limits.check_interval);
        if (read.kind == LoopbackRead::Kind::Stopped) break;
        // Rejected connections get no reply.
        if (read.kind == LoopbackRead::Kind::Rejected) continue;
        auto callback = parse_callback(read.target, state);
        if (callback)
            return std::optional<ReceivedCallback>(
                ReceivedCallback{std::move(connection), std::move(*callback)});
        write_reply(connection, NOT_FOUND_REPLY, should_stop, limits.check_interval);
    }
    return std::optional<ReceivedCallback>();
}

void send_redirect(TcpConnection connection, std::string_view location) {
    std::string reply = "HTTP/1.1 302 Found\r\nLocation: " + header_safe(location) +
                        "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    (void)connection.write_some(reply, REDIRECT_WRITE_LIMIT);
    connection.shutdown_send();
}

}  // namespace brondal::core
