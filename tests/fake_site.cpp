/*
 * Implements the scripted loopback server on cpp-httplib. Every request for the five methods
 * reaches Impl::serve, which records it and picks the handler for its exact method and path, else
 * the fallback, else a 404. serve then turns the handler's FakeResponse into a plain, delayed,
 * split, endless or trickled reply. Scripts, the fallback and the request log share one mutex, so
 * tests can script and read them while server threads answer. The destructor raises stopping and
 * wakes every wait before stopping the server and joining its thread.
 */
#include "tests/fake_site.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "common/fatal.hpp"

namespace brondal::tests {

namespace {

// Folds ASCII letters only. Strings of different lengths never match, so "Content-Type" equals
// "content-type" but not "Content-Type ".
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Scans linearly and returns the first match, so with duplicate keys the earliest in the
// container's order wins.
template <typename Pairs>
std::optional<std::string> first_value(const Pairs& pairs, std::string_view name, bool ignore_case) {
    for (const auto& [key, value] : pairs) {
        if (ignore_case ? equals_ignoring_case(key, name) : key == name) return value;
    }
    return std::nullopt;
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.query.assign(request.params.begin(), request.params.end());
    recorded.headers.assign(request.headers.begin(), request.headers.end());
    // The server library has already unpacked a gzip body.
    recorded.body = request.body;
    return recorded;
}

using Route = std::pair<std::string, std::string>;

// Values outside the four enumerators fall through to fatal.
int openssl_version(TlsVersion version) {
    switch (version) {
        case TlsVersion::V1_0:
            return TLS1_VERSION;
        case TlsVersion::V1_1:
            return TLS1_1_VERSION;
        case TlsVersion::V1_2:
            return TLS1_2_VERSION;
        case TlsVersion::V1_3:
            return TLS1_3_VERSION;
    }
    fatal("no such TLS version");
}

// Takes the site's identity and versions into the server's context.
bool set_up_tls(SSL_CTX& context, const SiteTls& tls) {
    // Wraps the PEM text in a memory BIO that is freed when the pointer leaves scope.
    const auto read = [](const std::string& pem) {
        return std::unique_ptr<BIO, decltype(&BIO_free)>(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    };
    const auto certificate_bio = read(tls.identity.certificate_pem);
    const auto key_bio = read(tls.identity.key_pem);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr), &X509_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (tls.lowest < TlsVersion::V1_2) SSL_CTX_set_security_level(&context, 0);
    // A PEM that fails to parse, or any setter that fails, gives false. That leaves the server
    // invalid, which start turns into a fatal stop.
    return certificate && key && SSL_CTX_use_certificate(&context, certificate.get()) == 1 &&
           SSL_CTX_use_PrivateKey(&context, key.get()) == 1 &&
           SSL_CTX_set_min_proto_version(&context, openssl_version(tls.lowest)) == 1 &&
           SSL_CTX_set_max_proto_version(&context, openssl_version(tls.highest)) == 1;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    return first_value(headers, name, true);
}

std::optional<std::string> RecordedRequest::query_value(std::string_view key) const {
    return first_value(query, key, false);
}

FakeResponse json_response(int status, std::string body) {
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

struct FakeSite::Impl {
    Impl(std::unique_ptr<httplib::Server> serving, std::string its_scheme)
        : server(std::move(serving)), scheme(std::move(its_scheme)) {}

    std::unique_ptr<httplib::Server> server;
    std::string scheme;
    std::thread thread;
    // Stays -1 until start binds a port.
    int port = -1;

    mutable std::mutex mutex;
    std::condition_variable stop_signal;
    bool stopping = false;
    std::map<Route, Handler> handlers;
    Handler fallback;
    std::vector<RecordedRequest> requests;

    // Waits `duration` unless the site stops first; false when it stops.
    bool wait(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a stop yields true, which is negated here
        // into false.
        return !stop_signal.wait_for(lock, duration, [this] { return stopping; });
    }

    // The handler is copied out under the lock and run after it is released. Handlers may
    // therefore call on or requests without deadlock, and a slow handler does not hold up other
    // server threads.
    void serve(const httplib::Request& request, httplib::Response& out) {
        RecordedRequest recorded = record(request);
        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            const auto found = handlers.find({request.method, request.path});
            handler = found != handlers.end() ? found->second : fallback;
        }
        if (!handler) {
            out.status = 404;
            return;
        }
        FakeResponse response = handler(recorded);
        // A stop during the delay returns without filling in the reply.
        if (response.delay.count() > 0 && !wait(response.delay)) return;
        out.status = response.status;
        for (const auto& [name, value] : response.headers)
            out.set_header(name, value);
        if (response.endless) {
            out.set_chunked_content_provider(response.content_type,
                                             [body = response.body](std::size_t, httplib::DataSink& sink) {
                                                 return sink.write(body.data(), body.size());
                                             });
            return;
        }
        if (response.trickle) {
            out.set_chunked_content_provider(
                response.content_type, [this, body = response.body, pause = *response.trickle](
                                           std::size_t sent, httplib::DataSink& sink) {
                    // Sends the byte at the offset modulo the body size, so "ab" goes out as a, b,
                    // a, b and so on. An empty body or a stop ends the stream.
                    return !body.empty() && wait(pause) && sink.write(&body[sent % body.size()], 1);
                });
            return;
        }
        if (!response.pause_in_body) {
            out.set_content(response.body, response.content_type);
            return;
        }
        const auto pause = *response.pause_in_body;
        out.set_chunked_content_provider(
            response.content_type, [this, body = response.body, pause](std::size_t, httplib::DataSink& sink) {
                // A five-byte body goes out as two bytes, the pause and then three bytes, after
                // which the sink is closed.
                const std::size_t half = body.size() / 2;
                if (!sink.write(body.data(), half) || !wait(pause)) return false;
                if (!sink.write(body.data() + half, body.size() - half)) return false;
                sink.done();
                return true;
            });
    }
};

FakeSite::FakeSite() : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "http")) {
    start();
}

FakeSite::FakeSite(const SiteTls& tls)
    : impl_(std::make_unique<Impl>(
          std::make_unique<httplib::SSLServer>([&tls](SSL_CTX& context) { return set_up_tls(context, tls); }),
          "https")) {
    start();
}

void FakeSite::start() {
    Impl& site = *impl_;
    if (!site.server->is_valid()) fatal("the fake site's TLS could not be set up");
    const auto serve = [&site](const httplib::Request& request, httplib::Response& response) {
        site.serve(request, response);
    };
    // The pattern matches every path, so routing is done by the handler map in serve, not by the
    // library.
    site.server->Get(".*", serve);
    site.server->Post(".*", serve);
    site.server->Put(".*", serve);
    site.server->Patch(".*", serve);
    site.server->Delete(".*", serve);
    // An idle kept-alive connection holds a server thread until this runs out, and so delays the stop.
    site.server->set_keep_alive_timeout(1);
    // As a real site answers: at once, without waiting for the client's acknowledgement of a small head.
    site.server->set_tcp_nodelay(true);
    site.port = site.server->bind_to_any_port("127.0.0.1");
    if (site.port <= 0) fatal("the fake site found no free port on 127.0.0.1");
    // The thread holds a reference to Impl, which stays at one address behind impl_ until the
    // destructor has joined the thread.
    site.thread = std::thread([&site] { site.server->listen_after_bind(); });
    // A stop that comes before the server runs would be lost.
    while (!site.server->is_running())
        std::this_thread::yield();
}

FakeSite::~FakeSite() {
    {
        std::lock_guard lock(impl_->mutex);
        // Raised under the mutex before notify_all, so no waiting answer can miss it. Pending
        // waits then return false and end their replies before stop and join.
        impl_->stopping = true;
    }
    impl_->stop_signal.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

std::string FakeSite::url() const {
    return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::uint16_t FakeSite::port() const {
    return static_cast<std::uint16_t>(impl_->port);
}

void FakeSite::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Scripting the same method and path again replaces the earlier handler.
    impl_->handlers.insert_or_assign({std::move(method), std::move(path)}, std::move(handler));
}

void FakeSite::on(std::string method, std::string path, FakeResponse response) {
    // Each request receives its own copy of the stored response.
    on(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

void FakeSite::on_sequence(std::string method, std::string path, std::vector<FakeResponse> responses) {
    if (responses.empty()) fatal("on_sequence needs at least one response");
    // The counter is shared, so every copy of the handler advances the same position. With three
    // responses, the calls get 0, 1, 2, 2, 2 and so on.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    on(std::move(method), std::move(path), [responses = std::move(responses), next](const RecordedRequest&) {
        return responses[std::min((*next)++, responses.size() - 1)];
    });
}

void FakeSite::otherwise(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> FakeSite::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so later requests do not change a result already taken.
    return impl_->requests;
}

std::vector<std::string> FakeSite::request_lines(std::size_t from) const {
    std::vector<std::string> lines;
    const auto all = requests();
    // A from at or past the count gives an empty list.
    for (std::size_t i = from; i < all.size(); ++i)
        lines.push_back(all[i].method + " " + all[i].path);
    return lines;
}

}  // namespace brondal::tests
