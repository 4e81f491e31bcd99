// Combat-log reader throughput and peak memory on a generated 1 GB log, beside `wc -l` on the same file.
// Each reader run happens in a child process so that its peak resident size is its own.
// Run: combat_log_bench [--benchmark_filter=...]; BRONDAL_COMBAT_LOG_BYTES and BRONDAL_COMBAT_LOG_PATH
// change the size and place of the generated file, which is deleted at the end.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/combat_log_gen.hpp"
#include "sources/stats/combat_log.hpp"

extern char** environ;

namespace {

std::filesystem::path log_path;
brondal::bench::GeneratedLog generated;

struct ChildResult {
    double peak_rss_mb;
    double cpu_seconds;  // user and system time of the child: less disturbed by a busy machine
    bool ok;
};

ChildResult wait_child(pid_t child) {
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return {0, 0, false};
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
    };
    return {static_cast<double>(usage.ru_maxrss) / 1024.0, seconds(usage.ru_utime) + seconds(usage.ru_stime),
            WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

void report(benchmark::State& state, const ChildResult& result) {
    if (!result.ok) state.SkipWithError("child failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * generated.bytes));
    state.counters["peak_rss_MB"] = result.peak_rss_mb;
    state.counters["cpu_GB/s"] =
        result.cpu_seconds > 0 ? static_cast<double>(generated.bytes) / 1e9 / result.cpu_seconds : 0;
}

void wc_l(benchmark::State& state) {
    ChildResult result{};
    for (auto _ : state) {
        std::string path = log_path.string();
        char wc[] = "wc";
        char l[] = "-l";
        char* argv[] = {wc, l, path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int error = posix_spawnp(&child, "wc", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        result = error == 0 ? wait_child(child) : ChildResult{0, 0, false};
    }
    report(state, result);
}

void read_combat_logs(benchmark::State& state) {
    const auto tracked = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> guids(generated.players.begin(), generated.players.begin() + tracked);
    const std::vector paths = {log_path};
    ChildResult result{};
    std::size_t points = 0;
    for (auto _ : state) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) state.SkipWithError("pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            std::size_t found = 0;
            for (const auto& [guid, list] : brondal::sources::stats::read_combat_logs(paths, guids))
                found += list.size();
            const bool written = ::write(pipe_ends[1], &found, sizeof found) == sizeof found;
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe_ends[1]);
        if (::read(pipe_ends[0], &points, sizeof points) != sizeof points) points = 0;
        ::close(pipe_ends[0]);
        result = wait_child(child);
    }
    report(state, result);
    state.counters["points"] = static_cast<double>(points);
}

BENCHMARK(wc_l)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(read_combat_logs)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    const char* bytes_text = std::getenv("BRONDAL_COMBAT_LOG_BYTES");
    const char* path_text = std::getenv("BRONDAL_COMBAT_LOG_PATH");
    const std::uint64_t bytes = bytes_text != nullptr ? std::strtoull(bytes_text, nullptr, 10) : 1ULL << 30;
    log_path = path_text != nullptr ? path_text : "/tmp/brondal_combat_log_bench.txt";

    benchmark::Initialize(&argc, argv);
    generated = brondal::bench::generate_combat_log(log_path, bytes);
    std::fprintf(stderr, "generated %llu bytes, %llu lines at %s\n",
                 static_cast<unsigned long long>(generated.bytes),
                 static_cast<unsigned long long>(generated.lines), log_path.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(log_path);
    return 0;
}
