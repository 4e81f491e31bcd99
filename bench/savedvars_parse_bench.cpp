// Parser throughput and peak memory on generated 20 MB and 100 MB stats files, beside lua5.4 loading the
// same files. Each run happens in a fresh child process so that its peak resident size is its own.
// Run: savedvars_parse_bench [megabytes...]; BRONDAL_SAVEDVARS_DIR changes where the files are written
// (default /tmp); they are deleted at the end.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/savedvars_generate.hpp"
#include "savedvars/parser.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view CHILD_FLAG = "--parse-one";

struct ChildResult {
    double seconds = 0;  // wall time of the whole child
    long peak_kib = 0;
    bool ok = false;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long own_peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

ChildResult wait_for(pid_t pid, Clock::time_point start) {
    int status = 0;
    rusage usage{};
    ChildResult result;
    if (wait4(pid, &status, 0, &usage) != pid) return result;
    result.seconds = since(start);
    result.peak_kib = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Child: reads the file, parses it once and prints the parse time and its own resident sizes.
[[noreturn]] void parse_in_child(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    const long before_kib = own_peak_kib();
    const auto start = Clock::now();
    auto parsed = brondal::savedvars::parse(text);
    const double seconds = since(start);
    if (!parsed) {
        std::fprintf(stderr, "parse failed: %s\n", parsed.error().to_text().c_str());
        std::_Exit(1);
    }
    std::printf(
        "  parse:   %8.3f s  %8.1f MB/s  peak %7.1f MB (%.2fx the file; %.2fx above the loaded text)\n",
        seconds, static_cast<double>(text.size()) / 1e6 / seconds,
        static_cast<double>(own_peak_kib()) / 1024.0,
        static_cast<double>(own_peak_kib()) * 1024.0 / static_cast<double>(text.size()),
        static_cast<double>(own_peak_kib() - before_kib) * 1024.0 / static_cast<double>(text.size()));
    std::fflush(stdout);
    std::_Exit(0);
}

ChildResult run(std::vector<std::string> command) {
    std::vector<char*> arguments;
    for (std::string& argument : command)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    std::fflush(stdout);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) return {};
    return wait_for(pid, start);
}

}  // namespace

int main(int argc, char** argv) {
    // A fresh program image, so that nothing of the parent counts in the child's resident size.
    if (argc == 3 && std::string_view(argv[1]) == CHILD_FLAG) parse_in_child(argv[2]);
    std::vector<std::size_t> megabytes;
    for (int i = 1; i < argc; ++i)
        megabytes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (megabytes.empty()) megabytes = {20, 100};
    const char* folder = std::getenv("BRONDAL_SAVEDVARS_DIR");
    const std::string directory = folder != nullptr ? folder : "/tmp";

    for (const std::size_t size : megabytes) {
        const std::string path = directory + "/brondal_savedvars_bench_" + std::to_string(size) + "mb.lua";
        std::size_t bytes = 0;
        {
            const std::string text = brondal::bench::generate_saved_variables(size * 1'000'000, 42);
            std::ofstream(path, std::ios::binary) << text;
            bytes = text.size();
        }
        const double megabytes_of_file = static_cast<double>(bytes) / 1e6;
        std::printf("%s: %.1f MB\n", path.c_str(), megabytes_of_file);

        const ChildResult ours = run({"/proc/self/exe", std::string(CHILD_FLAG), path});
        const ChildResult lua = run({"lua5.4", "-e", "dofile(\"" + path + "\")"});
        if (!ours.ok || !lua.ok) {
            std::fprintf(stderr, "a run failed (parser %d, lua5.4 %d)\n", ours.ok, lua.ok);
            return 1;
        }
        const auto report = [&](const char* name, const ChildResult& run) {
            std::printf("  %-7s  %8.3f s  %8.1f MB/s  peak %7.1f MB (%.2fx the file), whole process\n", name,
                        run.seconds, megabytes_of_file / run.seconds,
                        static_cast<double>(run.peak_kib) / 1024.0,
                        static_cast<double>(run.peak_kib) * 1024.0 / static_cast<double>(bytes));
        };
        report("parser", ours);
        report("lua5.4", lua);
        std::remove(path.c_str());
    }
    return 0;
}
