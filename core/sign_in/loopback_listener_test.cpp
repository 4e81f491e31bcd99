/*
 * Tests the listener over real loopback sockets. Waiter runs wait_for_callback on its own thread
 * with short limits and a stop flag, and LoopbackClient plays the browser. Each test checks the
 * bytes the client reads back and whether the wait has ended.
 */
#include "core/sign_in/loopback_listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/loopback_client.hpp"

namespace brondal::core {
namespace {

using namespace std::chrono_literals;
using Kind = BrowserCallback::Kind;

using Client = testing::LoopbackClient;

using WaitResult = Expected<std::optional<ReceivedCallback>, platform::SocketError>;

// Runs wait_for_callback on its own thread, as the sign-in does.
class Waiter {
  public:
    // The listener is bound in the initializer list before the task that uses it starts. The
    // default limits, a 50ms read timeout and a 20ms check interval, keep dropped connections
    // short.
    explicit Waiter(ListenLimits limits = {50ms, 20ms}) : listener_(bind_loopback().value()) {
        result_ = std::async(std::launch::async, [this, limits] {
            return wait_for_callback(
                listener_, "S", [this] { return stop_.load(); }, limits);
        });
    }
    // Setting the flag and waiting keeps the task from outliving listener_ and stop_. Once
    // result() has taken the value, the future is no longer valid.
    ~Waiter() {
        stop_ = true;
        if (result_.valid()) result_.wait();
    }

    std::uint16_t port() const { return listener_.port(); }
    void stop() { stop_ = true; }
    bool finished_within(std::chrono::milliseconds wait) {
        return result_.wait_for(wait) == std::future_status::ready;
    }
    WaitResult result() { return result_.get(); }

  private:
    platform::TcpListener listener_;
    std::atomic<bool> stop_{false};
    std::future<WaitResult> result_;
};

std::string head(std::string_view request_line) {
    return testing::request_head(request_line);
}

// Sends the callback that ends a wait, so a test can check that the listener was still waiting.
BrowserCallback finish_with_callback(Waiter& waiter) {
    // If the listener had stopped waiting, this request would end nothing and the 10s check would
    // fail.
    Client client(waiter.port());
    client.send(head("GET /callback?state=S&code=last HTTP/1.1"));
    EXPECT_TRUE(waiter.finished_within(10s));
    auto result = waiter.result();
    EXPECT_TRUE(result.has_value() && result->has_value());
    return result.has_value() && result->has_value() ? (*result)->callback : BrowserCallback{};
}

// Callback ends the wait; NotFound is the 404 reply followed by a close; Closed means the
// connection is dropped with nothing written.
enum class Reply { Callback, NotFound, Closed };

struct RequestCase {
    std::string request;
    Reply reply;
    BrowserCallback callback = {};
};

TEST(LoopbackListener, AnswersEachRequestAsTheRequestTableSays) {
    std::string exact = "GET /callback?state=S&code=C HTTP/1.1\r\nX: ";
    // The padding makes prefix, padding and the closing blank line exactly MAX_REQUEST_BYTES.
    exact += std::string(MAX_REQUEST_BYTES - exact.size() - 4, 'a') + "\r\n\r\n";
    std::string one_over = "GET /favicon.ico HTTP/1.1\r\nX: ";
    // This head is one byte more, with a target that would otherwise get a 404, so only the size
    // cap explains a silent close.
    one_over += std::string(MAX_REQUEST_BYTES + 1 - one_over.size() - 4, 'a') + "\r\n\r\n";
    // A double space leaves an empty target and gets a 404, and a line without a version still
    // counts. A bare LF may end the first line. Other or lowercase methods are dropped, as is
    // invalid UTF-8 anywhere in what was read.
    const std::vector<RequestCase> cases = {
        {head("GET /callback?state=S&code=C HTTP/1.1"), Reply::Callback, {Kind::Code, "C"}},
        {head("GET /callback?state=S&error=access_denied HTTP/1.1"), Reply::Callback, {Kind::Denied, ""}},
        {head("GET /callback?state=S&code= HTTP/1.1"), Reply::NotFound},
        {head("GET /favicon.ico HTTP/1.1"), Reply::NotFound},
        {head("GET /callback?code=C&state=T HTTP/1.1"), Reply::NotFound},
        {head("GET  /callback?state=S&code=C HTTP/1.1"), Reply::NotFound},
        {head("GET /callback?state=S&code=C"), Reply::Callback, {Kind::Code, "C"}},
        {"GET /callback?state=S&code=C HTTP/1.1\n\r\n\r\n", Reply::Callback, {Kind::Code, "C"}},
        {head("POST /callback?state=S&code=C HTTP/1.1"), Reply::Closed},
        {head("get /callback?state=S&code=C HTTP/1.1"), Reply::Closed},
        {head("GET"), Reply::Closed},
        {"\r\n\r\n", Reply::Closed},
        {head("GET /callback?state=S&code=\xFF HTTP/1.1"), Reply::Closed},
        {head("GET /callback?state=S&code=C HTTP/1.1") + "\xC3", Reply::Closed},
        {exact, Reply::Callback, {Kind::Code, "C"}},
        {one_over, Reply::Closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        // Each case gets a fresh listener, so no case sees another's connection.
        Waiter waiter;
        Client client(waiter.port());
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        if (c.reply == Reply::Callback) {
            ASSERT_TRUE(waiter.finished_within(10s));
            auto result = waiter.result();
            ASSERT_TRUE(result.has_value() && result->has_value());
            EXPECT_EQ((*result)->callback, c.callback);
            // The matched connection stays silent until send_redirect writes.
            EXPECT_FALSE(client.wait_readable(50ms)) << "nothing is written before the redirect";
            send_redirect(std::move((*result)->connection), "https://site.test/link/done?result=signed-in");
            EXPECT_EQ(client.read_until_closed(),
                      "HTTP/1.1 302 Found\r\nLocation: https://site.test/link/done?result=signed-in\r\n"
                      "Content-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
            continue;
        }
        EXPECT_EQ(client.read_until_closed(), c.reply == Reply::NotFound ? std::string(NOT_FOUND_REPLY) : "");
        // A 404 or a drop must not end the wait, which the final callback proves.
        EXPECT_FALSE(waiter.finished_within(0ms)) << "the listener goes on waiting";
        EXPECT_EQ(finish_with_callback(waiter), (BrowserCallback{Kind::Code, "last"}));
    }
}

TEST(LoopbackListener, ReadsAHeadThatArrivesOneByteAtATime) {
    // A 2s read timeout leaves room for bytes sent 1ms apart, and the blank line arrives split
    // across reads.
    Waiter waiter({2s, 20ms});
    Client client(waiter.port());
    for (char c : head("GET /callback?state=S&code=slow HTTP/1.1")) {
        client.send(std::string_view(&c, 1));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waiter.finished_within(10s));
    auto result = waiter.result();
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->callback, (BrowserCallback{Kind::Code, "slow"}));
}

// Five clients queue at once: a silent one, a half-open one, one trickling headers, one ending
// lines with bare LF, and a good one. Each of the first four must be closed with nothing written,
// and the fifth still yields its callback.
TEST(LoopbackListener, DropsSilentSlowAndHalfOpenConnectionsAndServesTheNext) {
    Waiter waiter({300ms, 20ms});
    Client silent(waiter.port());
    Client half_open(waiter.port());
    half_open.send("GET /callback?state=S&code=C HTTP/1.1\r\n");
    half_open.shutdown_send();
    Client slowloris(waiter.port());
    slowloris.send("GET /favicon.ico HTTP/1.1\r\n");
    Client unterminated(waiter.port());
    unterminated.send("GET /callback?state=S&code=C HTTP/1.1\n\n");
    Client next(waiter.port());
    next.send(head("GET /callback?state=S&code=next HTTP/1.1"));
    std::atomic<bool> closed{false};
    // A header line every 50ms keeps bytes arriving, so only the fixed deadline from accept can
    // drop this client.
    std::thread trickle([&] {
        for (int i = 0; i < 40 && !closed; ++i) {
            slowloris.send("X: y\r\n");
            std::this_thread::sleep_for(50ms);
        }
    });

    EXPECT_EQ(silent.read_until_closed(), "");
    EXPECT_EQ(half_open.read_until_closed(), "");
    EXPECT_EQ(slowloris.read_until_closed(), "");
    // Ends the trickle once the listener has dropped that client.
    closed = true;
    EXPECT_EQ(unterminated.read_until_closed(), "");
    ASSERT_TRUE(waiter.finished_within(10s));
    trickle.join();
    auto result = waiter.result();
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->callback, (BrowserCallback{Kind::Code, "next"}));
}

TEST(LoopbackListener, StopsWithinACheckIntervalWhatEverTheClientDoes) {
    for (bool with_client : {false, true}) {
        // The 10s read timeout means only the stop can end the read of a client that sent a
        // partial line.
        Waiter waiter({10s, 20ms});
        Client client(waiter.port());
        if (with_client) client.send("GET /callback?state=S");
        std::this_thread::sleep_for(100ms);
        waiter.stop();
        ASSERT_TRUE(waiter.finished_within(1s));
        auto result = waiter.result();
        ASSERT_TRUE(result.has_value());
        // A stop gives neither a callback nor an error.
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(client.read_until_closed(), "");
    }
}

TEST(LoopbackListener, RedirectCarriesNoRawControlCharacter) {
    Waiter waiter;
    Client client(waiter.port());
    client.send(head("GET /callback?state=S&code=C HTTP/1.1"));
    ASSERT_TRUE(waiter.finished_within(10s));
    auto result = waiter.result();
    ASSERT_TRUE(result.has_value() && result->has_value());
    // CR, LF and DEL in the location come out percent-encoded, so no Set-Cookie header line is
    // formed.
    send_redirect(std::move((*result)->connection), "https://x.test\r\nSet-Cookie: a=b\x7f");
    EXPECT_EQ(
        client.read_until_closed(),
        "HTTP/1.1 302 Found\r\nLocation: https://x.test%0D%0ASet-Cookie: a=b%7F\r\nContent-Length: 0\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
}

TEST(LoopbackListener, BindsAFreshLoopbackPortEachTime) {
    auto first = bind_loopback();
    auto second = bind_loopback();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->port(), 0);
    EXPECT_NE(first->port(), second->port());
    EXPECT_EQ(listen_error_text({"Address in use"}), "Couldn't listen for the browser: Address in use");
}

}  // namespace
}  // namespace brondal::core
