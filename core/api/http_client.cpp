#include "core/api/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "common/ascii.hpp"
#include "common/fatal.hpp"
#include "core/api/curl_url.hpp"

namespace brondal::core {

namespace {

constexpr std::string_view BUILD_FAILED = "a client with these settings always builds";

// What the answer's head and body look like while curl reads them. Curl calls these from inside
// curl_easy_perform on the same thread; nothing may throw through it.
struct Transfer {
    CURL* curl = nullptr;
    std::string body;
    const BodySink* sink = nullptr;  // takes the body in place of `body` when set
    std::uint64_t received = 0;
    bool head_complete = false;
    std::uint64_t max_body = 0;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer->max_body != 0 && length > transfer->max_body - transfer->received) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += length;
    try {
        if (transfer->sink == nullptr) {
            transfer->body.append(data, length);
            return length;
        }
        long status = 0;
        curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
        const auto status_code = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
        return (*transfer->sink)(status_code, std::string_view(data, length)) ? length : 0;
    } catch (...) {
        return 0;  // tells curl to stop with a write error
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
        // An interim 1xx head is followed by the real one.
        if (status >= 200) transfer->head_complete = true;
    }
    return size * count;
}

// A header value may not hold control characters: a line break would let it write further headers.
bool is_valid_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool is_valid_header_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f && byte != ':';
    });
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (longer == nullptr) return false;
        list = longer;
        return true;
    }
};

// The request's headers in curl's form, or none when one of them cannot be sent.
bool build_headers(const Request& request, HeaderList& headers) {
    bool has_content_type = false;
    for (const auto& header : request.headers) {
        if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value)) return false;
        has_content_type = has_content_type || equals_ignoring_ascii_case(header.name, "Content-Type");
        // Curl drops a header written "Name:" and sends an empty one written "Name;".
        if (!headers.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
            return false;
        }
    }
    // Curl's own additions: no "Expect: 100-continue" pause before large bodies, and no form content type
    // on a body that the caller did not label.
    if (!headers.add("Expect:")) return false;
    if (request.method == Method::Post && !has_content_type && !headers.add("Content-Type:")) return false;
    return true;
}

// Why no answer arrived; a failure after the head shows in the response instead. Curl reports an answer
// that is no HTTP at all as an unsupported protocol too, so other schemes are refused before sending.
std::string_view describe(CURLcode code) {
    return code == CURLE_URL_MALFORMAT ? "builder error" : "error sending request";
}

long as_long(std::int64_t count) {
    return static_cast<long>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<long>::max()));
}

bool is_http_scheme(const CurlUrl& url) {
    const auto scheme = url.part(CURLUPART_SCHEME);
    return scheme == "http" || scheme == "https";
}

// The loopback names and addresses: such a site is this machine, and a proxy from the environment would
// see its token in clear text over http.
bool is_loopback_host(std::string_view host) {
    if (equals_ignoring_ascii_case(host, "localhost") || host == "[::1]") return true;
    return host.starts_with("127.") &&
           std::all_of(host.begin(), host.end(), [](char c) { return is_ascii_digit(c) || c == '.'; });
}

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What a followed redirect does not carry to where it leads.
bool is_credential(std::string_view header_name) {
    return equals_ignoring_ascii_case(header_name, "Authorization") ||
           equals_ignoring_ascii_case(header_name, "Proxy-Authorization") ||
           equals_ignoring_ascii_case(header_name, "Cookie");
}

}  // namespace

struct HttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() { curl_easy_cleanup(curl); }
};

// One request and its answer, without following.
struct HttpClient::Exchange {
    Response response;
    // The absolute address that a redirect's Location names.
    std::optional<std::string> location;
};

std::string failure_text(std::string_view description, std::string_view url) {
    return std::string(description) + " for url (" + std::string(url) + ")";
}

HttpClient::HttpClient(std::string_view user_agent, std::chrono::milliseconds timeout)
    : HttpClient(user_agent, HttpLimits{.total = std::max(timeout, std::chrono::milliseconds(1))}) {}

HttpClient::HttpClient(std::string_view user_agent, const HttpLimits& limits)
    : handle_(std::make_unique<Handle>()), limits_(limits) {
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!curl_ready) fatal(BUILD_FAILED);
    handle_->curl = curl_easy_init();
    CURL* curl = handle_->curl;
    if (curl == nullptr) fatal(BUILD_FAILED);

    const bool built =
        curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(user_agent).c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, as_long(limits.total.count())) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, as_long(limits.connect.count())) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                         limits.stall.count() > 0 ? std::max<long>(limits.stall_below, 1) : 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, as_long(limits.stall.count())) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        // Never below TLS 1.2, whatever the system's policy allows: the bearer token travels inside.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK &&
        // The same for the hop to an HTTPS proxy, which sees every request and its token.
        curl_easy_setopt(curl, CURLOPT_PROXY_SSLVERSION, CURL_SSLVERSION_TLSv1_2) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    if (!built) fatal(BUILD_FAILED);
}

void HttpClient::trust_only(std::string_view certificates_pem) {
    curl_blob certificates{const_cast<char*>(certificates_pem.data()), certificates_pem.size(),
                           CURL_BLOB_COPY};
    const bool set = curl_easy_setopt(handle_->curl, CURLOPT_CAINFO_BLOB, &certificates) == CURLE_OK &&
                     curl_easy_setopt(handle_->curl, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
                     curl_easy_setopt(handle_->curl, CURLOPT_PROXY_CAINFO_BLOB, &certificates) == CURLE_OK &&
                     curl_easy_setopt(handle_->curl, CURLOPT_PROXY_CAPATH, nullptr) == CURLE_OK;
    if (!set) fatal(BUILD_FAILED);
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Expected<Response, std::string> HttpClient::send(const Request& request) {
    return send(request, nullptr);
}

Expected<Response, std::string> HttpClient::send(const Request& request, const BodySink& sink) {
    return send(request, &sink);
}

Expected<Response, std::string> HttpClient::send(const Request& request, const BodySink* sink) {
    const auto deadline = std::chrono::steady_clock::now() + limits_.total;
    Request hop = request;
    for (unsigned followed = 0;; ++followed) {
        const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        Exchange answer = TRY(exchange(hop, time_left, sink));
        if (limits_.max_redirects == 0 || hop.method != Method::Get || !answer.location ||
            !is_redirect(answer.response.status)) {
            return std::move(answer.response);
        }
        auto next =
            followed < limits_.max_redirects ? redirect_address(hop.url, *answer.location) : std::nullopt;
        if (!next) return Unexpected(failure_text("error following redirect", hop.url));
        hop.url = std::move(*next);
        std::erase_if(hop.headers, [](const Header& header) { return is_credential(header.name); });
    }
}

std::optional<std::string> redirect_address(std::string_view from, std::string_view location) {
    const auto source = CurlUrl::parse(from);
    auto target = CurlUrl::parse(location);
    if (!source || !target || !is_http_scheme(*target)) return std::nullopt;
    if (source->part(CURLUPART_SCHEME) == "https" && target->part(CURLUPART_SCHEME) == "http")
        return std::nullopt;
    if (!target->set(CURLUPART_USER, nullptr) || !target->set(CURLUPART_PASSWORD, nullptr))
        return std::nullopt;
    return target->part(CURLUPART_URL);
}

Expected<HttpClient::Exchange, std::string> HttpClient::exchange(const Request& request,
                                                                 std::chrono::milliseconds time_left,
                                                                 const BodySink* sink) {
    CURL* curl = handle_->curl;
    HeaderList headers;
    auto url = CurlUrl::parse(request.url);
    if (!url || !is_http_scheme(*url) || !build_headers(request, headers))
        return Unexpected(failure_text("builder error", request.url));

    Transfer transfer;
    transfer.curl = curl;
    transfer.max_body = limits_.max_body;
    transfer.sink = sink;
    curl_easy_setopt(curl, CURLOPT_CURLU, url->get());
    // An empty proxy means none at all; no proxy option means the environment's.
    curl_easy_setopt(curl, CURLOPT_PROXY,
                     is_loopback_host(url->part(CURLUPART_HOST).value_or("")) ? "" : nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // A reused connection that the site has just closed makes libcurl send the request once more on a new
    // one: harmless for a read, a second upload for a POST.
    const long own_connection = request.method == Method::Post ? 1L : 0L;
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, own_connection);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, own_connection);
    if (request.method == Method::Post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    // The time left of the whole request when the hops before this one took some.
    if (limits_.total.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, as_long(std::max<std::int64_t>(time_left.count(), 1)));

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Where a redirect's Location leads, made absolute by curl, which itself follows nothing.
    const char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    Exchange exchange;
    if (location != nullptr) exchange.location = location;
    // The handle outlives this request: leave it no pointer into what is about to be freed.
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    if (transfer.too_large)
        return Unexpected(failure_text("response body larger than the limit", request.url));
    if (code != CURLE_OK && !transfer.head_complete) {
        return Unexpected(failure_text(describe(code), request.url));
    }
    Response& response = exchange.response;
    response.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    response.body = std::move(transfer.body);
    response.body_complete = code == CURLE_OK;
    response.url = request.url;
    return exchange;
}

}  // namespace brondal::core
