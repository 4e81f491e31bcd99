// This program starts under a loose system policy that lets TLS 1.0 and 1.1 through (OPENSSL_CONF, set
// where the tests are registered: OpenSSL reads it once, when the process first uses it).

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <string>

#include "core/api/http_client.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using tests::TlsVersion;

struct Reached {
    CURL* curl = nullptr;
    int version = 0;
};

std::size_t note_version(char*, std::size_t size, std::size_t count, void* user) {
    auto* reached = static_cast<Reached*>(user);
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(reached->curl, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK && session != nullptr &&
        session->backend == CURLSSLBACKEND_OPENSSL) {
        reached->version = SSL_version(static_cast<SSL*>(session->internals));
    }
    return size * count;
}

// The TLS version that a libcurl request with no floor of its own reaches the site with; 0 when it fails.
int version_without_floor(const std::string& url, const std::string& certificate_pem) {
    Reached reached{curl_easy_init()};
    curl_blob certificate{const_cast<char*>(certificate_pem.data()), certificate_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(reached.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(reached.curl, CURLOPT_CAINFO_BLOB, &certificate);
    curl_easy_setopt(reached.curl, CURLOPT_WRITEFUNCTION, note_version);
    curl_easy_setopt(reached.curl, CURLOPT_WRITEDATA, &reached);
    const CURLcode code = curl_easy_perform(reached.curl);
    curl_easy_cleanup(reached.curl);
    return code == CURLE_OK ? reached.version : 0;
}

TEST(HttpClientTls, SpeaksNothingOlderThanTls12WhateverTheSystemAllows) {
    struct Case {
        const char* name;
        TlsVersion spoken;
        int openssl_version;
        bool accepted;
    };
    const Case cases[] = {
        {"TLS 1.0", TlsVersion::V1_0, TLS1_VERSION, false},
        {"TLS 1.1", TlsVersion::V1_1, TLS1_1_VERSION, false},
        {"TLS 1.2", TlsVersion::V1_2, TLS1_2_VERSION, true},
        {"TLS 1.3", TlsVersion::V1_3, TLS1_3_VERSION, true},
    };
    const tests::SelfSigned identity = tests::make_self_signed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::FakeSite site(tests::SiteTls{.identity = identity, .lowest = c.spoken, .highest = c.spoken});
        site.on("GET", "/x", tests::json_response(200, "{}"));
        site.on("POST", "/x", tests::json_response(200, "{}"));
        const std::string url = site.url() + "/x";
        // Without a floor the site is reached in its own version, so the policy really lets it through.
        EXPECT_EQ(version_without_floor(url, identity.certificate_pem), c.openssl_version)
            << "the loose policy is not in force: OPENSSL_CONF=core/api/testdata/loose_openssl.cnf";
        const std::size_t reached = site.requests().size();

        HttpClient http("agent", HttpLimits{.total = std::chrono::seconds(30)});
        http.trust_only(identity.certificate_pem);
        for (const Method method : {Method::Get, Method::Post}) {
            const auto answer = http.send({method, url, {{"Authorization", "Bearer secret"}}, "{}"});
            EXPECT_EQ(answer ? "answered " + std::to_string(answer->status) : answer.error(),
                      c.accepted ? "answered 200" : "error sending request for url (" + url + ")");
        }
        EXPECT_EQ(site.requests().size() - reached, c.accepted ? 2u : 0u);
    }
}

// Names the proxy that libcurl takes from the environment for http addresses while it lives.
class ProxyFromEnvironment {
  public:
    explicit ProxyFromEnvironment(const std::string& proxy) { setenv("http_proxy", proxy.c_str(), 1); }
    ~ProxyFromEnvironment() { unsetenv("http_proxy"); }
    ProxyFromEnvironment(const ProxyFromEnvironment&) = delete;
    ProxyFromEnvironment& operator=(const ProxyFromEnvironment&) = delete;
};

// Whether a libcurl request with no floor of its own, trusting the proxy's certificate, gets an answer
// through the proxy.
bool answered_through_proxy_without_floor(const std::string& url, const std::string& certificate_pem) {
    CURL* curl = curl_easy_init();
    curl_blob certificate{const_cast<char*>(certificate_pem.data()), certificate_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO_BLOB, &certificate);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return code == CURLE_OK && status == 200;
}

// The hop to an HTTPS proxy carries every request with its token: it has the site's floor and checks.
TEST(HttpClientTls, ReachesAnHttpsProxyOnlyOverTls12OrNewerWithATrustedCertificate) {
    struct Case {
        const char* name;
        TlsVersion spoken;
        bool trusted;
        bool accepted;
    };
    const Case cases[] = {
        {"TLS 1.0", TlsVersion::V1_0, true, false},
        {"TLS 1.1", TlsVersion::V1_1, true, false},
        {"TLS 1.2", TlsVersion::V1_2, true, true},
        {"TLS 1.3", TlsVersion::V1_3, true, true},
        {"TLS 1.3 with an untrusted certificate", TlsVersion::V1_3, false, false},
    };
    const tests::SelfSigned identity = tests::make_self_signed();
    const tests::SelfSigned other_identity = tests::make_self_signed();
    // Not a loopback name, which the client reaches without a proxy.
    const std::string url = "http://brondal.invalid/x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::FakeSite proxy(tests::SiteTls{.identity = identity, .lowest = c.spoken, .highest = c.spoken});
        proxy.otherwise([](const tests::RecordedRequest&) { return tests::json_response(200, "{}"); });
        const ProxyFromEnvironment environment(proxy.url());
        EXPECT_TRUE(answered_through_proxy_without_floor(url, identity.certificate_pem))
            << "the loose policy is not in force: OPENSSL_CONF=core/api/testdata/loose_openssl.cnf";
        const std::size_t reached = proxy.requests().size();

        HttpClient http("agent", HttpLimits{.total = std::chrono::seconds(30)});
        http.trust_only(c.trusted ? identity.certificate_pem : other_identity.certificate_pem);
        for (const Method method : {Method::Get, Method::Post}) {
            const auto answer = http.send({method, url, {{"Authorization", "Bearer secret"}}, "{}"});
            EXPECT_EQ(answer ? "answered " + std::to_string(answer->status) : answer.error(),
                      c.accepted ? "answered 200" : "error sending request for url (" + url + ")");
        }
        EXPECT_EQ(proxy.requests().size() - reached, c.accepted ? 2u : 0u);
    }
}

}  // namespace
}  // namespace brondal::core
