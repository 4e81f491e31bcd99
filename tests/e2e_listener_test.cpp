// The sign-in listener in a real sign-in wait, against what else may knock on a loopback port: other
// programs, port scanners, stalled or hostile clients. None of them may end, hang or steal the sign-in.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "core/sign_in/loopback_listener.hpp"
#include "core/sign_in/sign_in.hpp"
#include "core/testing/loopback_client.hpp"
#include "core/testing/recording_shell.hpp"
#include "tests/e2e_world.hpp"

namespace brondal::tests {
namespace {

using namespace std::chrono_literals;
using core::testing::LoopbackClient;
using Clock = std::chrono::steady_clock;

constexpr auto READ_TIMEOUT = 300ms;
const core::SignInLimits LIMITS{20s, 20ms, READ_TIMEOUT};

struct Hostile {
    const char* what;
    std::string bytes;          // sent at once after connecting
    std::string_view expected;  // the listener's whole answer before it closes
};

// A head as Chrome sends it, over a kilobyte, so the listener needs more than one read for it.
std::string chrome_headers() {
    std::string headers =
        "sec-ch-ua: \"Chromium\";v=\"120\", \"Not?A_Brand\";v=\"8\"\r\nsec-ch-ua-mobile: ?0\r\n"
        "sec-ch-ua-platform: \"Windows\"\r\nUpgrade-Insecure-Requests: 1\r\n"
        "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-User: ?1\r\n"
        "Sec-Fetch-Dest: document\r\nAccept-Encoding: gzip, deflate, br\r\n"
        "Accept-Language: de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7\r\n";
    headers += "Cookie: " + std::string(1200, 'c') + "\r\n";
    return headers;
}

// Connects, sends `bytes` and closes with a reset instead of an orderly close.
void reset_after(std::uint16_t port, std::string_view bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    linger abort_on_close{1, 0};
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
    ::close(fd);
}

class ListenerUnderFire : public ::testing::Test {
  public:
    ListenerUnderFire() : sign_in_site(world.site) {}

    World world;
    SignInSite sign_in_site;
    core::testing::RecordingShell shell;
};

TEST_F(ListenerUnderFire, OnlyTheRealCallbackEndsTheWaitAndItStillGetsThrough) {
    auto address = core::sign_in_start(shell, world.state());
    ASSERT_TRUE(address.has_value()) << address.error();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(*address, match, std::regex(R"(port=(\d+)&.*&state=([^&]+))")));
    const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
    const std::string state = match[2];
    auto finish = std::async(std::launch::async, [&] { return core::sign_in_finish(world.state(), LIMITS); });

    const std::string tls_hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\x8e\xa7\x00\x13\x01", 16);
    const std::string callback = "GET /callback?state=" + state + "&code=stolen HTTP/1.1\r\n";
    const Hostile hostile[] = {
        {"a TLS hello on the plain port", tls_hello, ""},
        {"an HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", ""},
        {"binary junk with a blank line", std::string("\x00\x01\x02\r\n\r\n", 7), ""},
        {"nothing at all", "", ""},
        {"a head that never ends", callback + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n", ""},
        {"the state in a POST", "POST" + callback.substr(3) + "\r\n", ""},
        {"the state with bytes that are not UTF-8", callback + "X-Name: \xff\xfe\r\n\r\n", ""},
        {"a wrong state", "GET /callback?state=forged&code=x HTTP/1.1\r\n\r\n", core::NOT_FOUND_REPLY},
        {"the state without a code", "GET /callback?state=" + state + " HTTP/1.1\r\n\r\n",
         core::NOT_FOUND_REPLY},
        {"a path beside the callback", "GET /callback/../admin?state=" + state + "&code=x HTTP/1.1\r\n\r\n",
         core::NOT_FOUND_REPLY},
    };
    for (const auto& attempt : hostile) {
        const auto began = Clock::now();
        LoopbackClient client(port);
        ASSERT_TRUE(client.connected()) << attempt.what;
        client.send(attempt.bytes);
        EXPECT_EQ(client.read_until_closed(), attempt.expected) << attempt.what;
        EXPECT_LT(Clock::now() - began, READ_TIMEOUT + 1500ms) << attempt.what;
        EXPECT_EQ(finish.wait_for(0s), std::future_status::timeout) << attempt.what << " ended the sign-in";
    }

    // A sender too slow to finish its head in time, though what it sends is the real callback.
    {
        LoopbackClient slow(port);
        std::thread trickle([&] {
            for (char byte : callback + "\r\n") {
                slow.send(std::string_view(&byte, 1));
                std::this_thread::sleep_for(15ms);
            }
        });
        EXPECT_EQ(slow.read_until_closed(), "");
        trickle.join();
        EXPECT_EQ(finish.wait_for(0s), std::future_status::timeout) << "the slow sender ended the sign-in";
    }

    // Clients that reset their connection: in the middle of a head, and after a whole request while
    // waiting in the queue behind another client.
    {
        reset_after(port, "GET /callback?sta");
        LoopbackClient holder(port);
        std::this_thread::sleep_for(50ms);
        reset_after(port, "GET /favicon.ico HTTP/1.1\r\n\r\n");
        EXPECT_EQ(holder.read_until_closed(), "");
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(finish.wait_for(0s), std::future_status::timeout) << "a reset ended the sign-in";
    }

    // A browser's idle preconnection holds the listener until its own deadline; the real browser queued
    // behind it still signs in.
    const auto began = Clock::now();
    LoopbackClient preconnect(port);
    BrowserReply page = browser_get(*address);
    ASSERT_EQ(page.status, 302) << page.raw;
    BrowserReply back = browser_get(page.location.value_or(""), chrome_headers());
    EXPECT_EQ(back.location, world.site.url() + "/link/done?result=signed-in") << back.raw;
    EXPECT_LT(Clock::now() - began, READ_TIMEOUT + 2s);
    auto battletag = finish.get();
    ASSERT_TRUE(battletag.has_value()) << battletag.error();
    EXPECT_EQ(*battletag, "Aldric#1234");
    EXPECT_EQ(world.stored_token(), TOKEN);
    EXPECT_EQ(preconnect.read_until_closed(), "");
    EXPECT_FALSE(LoopbackClient(port).connected());
}

}  // namespace
}  // namespace brondal::tests
