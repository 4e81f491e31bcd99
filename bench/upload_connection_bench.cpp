// The connections of an upload run against the local test site: one client, the sync-state read, then N
// upload posts of a few kilobytes, over plain HTTP and over TLS on the loopback address. Run by hand:
//   build/<name>/bench/upload_connection_bench

#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_run.hpp"
#include "common/gzip.hpp"
#include "core/api/http_client.hpp"
#include "tests/fake_site.hpp"

namespace {

using brondal::core::HttpClient;
using brondal::core::HttpLimits;
using brondal::core::Method;
using brondal::core::Request;
using brondal::tests::FakeSite;

// Two hundred character records, some 2 KiB once compressed, as one account's upload might be.
std::string payload() {
    std::string text = R"({"app":"brondal-uploader","characters":[)";
    unsigned seed = 12345;
    for (int character = 0; character < 200; ++character) {
        seed = seed * 1103515245 + 12345;
        text += (character > 0 ? "," : "") + std::string(R"({"guid":"Player-1-)") +
                std::to_string(seed % 100000000) + R"(","level":)" + std::to_string(seed % 80) +
                R"(,"played":)" + std::to_string(seed) + "}";
    }
    return text + "]}";
}

void serve(FakeSite& site) {
    site.on("GET", "/api/stats/sync-state", brondal::tests::json_response(200, "null"));
    site.on("POST", "/api/stats/uploads",
            brondal::tests::json_response(200, R"({"id":"u1","status":"processed","url":"x"})"));
}

FakeSite& plain_site() {
    static FakeSite site;
    return site;
}

struct TlsSite {
    brondal::tests::SelfSigned identity = brondal::tests::make_self_signed();
    FakeSite site{brondal::tests::SiteTls{.identity = identity}};
};

TlsSite& tls_site() {
    static TlsSite site;
    return site;
}

// One flow's client, as an upload run builds it: a read, then the posts.
void upload_run(benchmark::State& state, FakeSite& site, const std::string* trusted) {
    serve(site);
    const auto uploads = state.range(0);
    Request post{Method::Post, site.url() + "/api/stats/uploads"};
    post.headers = {{"Authorization", "Bearer token"},
                    {"Accept", "application/json"},
                    {"Content-Type", "application/json"},
                    {"Content-Encoding", "gzip"}};
    post.body = *brondal::gzip_compress(payload());
    const Request read{Method::Get, site.url() + "/api/stats/sync-state"};
    for (auto _ : state) {
        HttpClient http("BrondalUploader/bench", HttpLimits{.total = std::chrono::seconds(60)});
        if (trusted != nullptr) http.trust_only(*trusted);
        if (!http.send(read)) state.SkipWithError("the sync-state read failed");
        for (std::int64_t upload = 0; upload < uploads; ++upload) {
            auto answer = http.send(post);
            if (!answer || answer->status != 200) state.SkipWithError("an upload failed");
        }
    }
    state.counters["body_bytes"] = static_cast<double>(post.body.size());
    state.SetLabel(brondal::bench::machine_and_load());
}

void BM_UploadRunHttp(benchmark::State& state) {
    upload_run(state, plain_site(), nullptr);
}

void BM_UploadRunHttps(benchmark::State& state) {
    TlsSite& tls = tls_site();
    upload_run(state, tls.site, &tls.identity.certificate_pem);
}

// Fixed counts, so that each run of the program records about as many requests at the site.
void fixed_counts(benchmark::internal::Benchmark* bench) {
    bench->Arg(1)->Arg(10)->Iterations(100)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
}
BENCHMARK(BM_UploadRunHttp)->Apply(fixed_counts);
BENCHMARK(BM_UploadRunHttps)->Apply(fixed_counts);

}  // namespace

BENCHMARK_MAIN();
