// Reading and parsing generated stats files the way the uploader does (read, UTF-8 check, parse), beside
// lua5.4 loading the same files with dofile: each figure is given as its ratio to that anchor, taken in
// the same run. Both sides run as fresh child processes, in turn, so that their times and peak resident
// sizes are their own; the best of a few rounds counts for each. A child's peak starts from its parent's
// at exec, so the files are written without ever holding them here. A 256 MiB file of nothing but empty
// tables shows the memory budget at work.
// Run: savedvars_parse_bench [megabytes...] (default 20 100); BRONDAL_SAVEDVARS_DIR changes where the
// files are written (default /tmp); they are deleted at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_run.hpp"
#include "bench/savedvars_generate.hpp"
#include "core/read_saved_variables.hpp"

namespace {

using brondal::bench::ChildRun;
using brondal::bench::run_child;

constexpr std::string_view CHILD_FLAG = "--read-one";
constexpr std::string_view WRITE_FLAG = "--write-generated";
constexpr int ROUNDS = 3;
constexpr double SPEED_GOAL = 10;
constexpr double MEMORY_GOAL = 3;

// Child: reads and parses the file once; exits with 0 when it parsed, 2 when it was refused as too large.
[[noreturn]] void read_in_child(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    const auto parsed = brondal::core::read_saved_variables_file(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!parsed) {
        std::fprintf(stderr, "  (%.3f s) %s\n", seconds, parsed.error().to_text().c_str());
        std::_Exit(2);
    }
    std::_Exit(0);
}

// Child: writes the generated stats file of about `bytes` bytes.
[[noreturn]] void write_in_child(const char* path, const char* bytes) {
    std::ofstream(path, std::ios::binary)
        << brondal::bench::generate_saved_variables(std::strtoull(bytes, nullptr, 10), 42);
    std::_Exit(0);
}

// The best of a few rounds of each command, run in turn.
std::vector<ChildRun> best_of_rounds(const std::vector<std::vector<std::string>>& commands) {
    std::vector<ChildRun> best(commands.size());
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const ChildRun run = run_child(commands[i]);
            if (!run.ok) return {};
            if (round == 0 || run.wall_seconds < best[i].wall_seconds) best[i] = run;
        }
    }
    return best;
}

bool compare_with_lua(const std::string& path, double bytes) {
    const auto runs = best_of_rounds(
        {{"lua5.4", "-e", "dofile(\"" + path + "\")"}, {"/proc/self/exe", std::string(CHILD_FLAG), path}});
    if (runs.empty()) {
        std::fprintf(stderr, "a run failed\n");
        return false;
    }
    const ChildRun& lua = runs[0];
    const ChildRun& ours = runs[1];
    const double speed = lua.wall_seconds / ours.wall_seconds;
    const double memory = ours.peak_bytes / bytes;
    std::printf("  anchor lua5.4 dofile: %7.3f s  %7.1f MB/s  peak %6.2fx the file\n", lua.wall_seconds,
                bytes / 1e6 / lua.wall_seconds, lua.peak_bytes / bytes);
    std::printf("  uploader read+parse:  %7.3f s  %7.1f MB/s  peak %6.2fx the file\n", ours.wall_seconds,
                bytes / 1e6 / ours.wall_seconds, memory);
    std::printf("  speed  %5.2fx lua5.4 (goal >= %.0fx): %s\n", speed, SPEED_GOAL,
                speed >= SPEED_GOAL ? "met" : "NOT MET");
    std::printf("  memory %5.2fx the file (goal <= %.0fx): %s\n", memory, MEMORY_GOAL,
                memory <= MEMORY_GOAL ? "met" : "NOT MET");
    return true;
}

// A file the reader accepts whose parse would take over ten times its size ends in the "too large"
// error, with memory bounded.
void show_budget(const std::string& directory) {
    constexpr std::size_t BYTES = std::size_t{256} << 20;
    const std::string path = directory + "/brondal_savedvars_bench_small_values.lua";
    std::ofstream file(path, std::ios::binary);
    file << "T = {";
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += "{},";
    for (std::size_t written = 5; written + block.size() + 1 <= BYTES; written += block.size())
        file << block;
    file << "}";
    file.close();
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    std::printf("%s: %.1f MB of empty tables\n", path.c_str(), bytes / 1e6);
    const ChildRun run = run_child({"/proc/self/exe", std::string(CHILD_FLAG), path});
    std::fflush(stderr);
    std::printf("  refused: %s after %.3f s, peak %.2fx the file\n", run.ok ? "NO, it parsed" : "yes",
                run.wall_seconds, run.peak_bytes / bytes);
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A fresh program image, so that nothing of the parent counts in the child's resident size.
    if (argc == 3 && std::string_view(argv[1]) == CHILD_FLAG) read_in_child(argv[2]);
    if (argc == 4 && std::string_view(argv[1]) == WRITE_FLAG) write_in_child(argv[2], argv[3]);
    std::vector<std::size_t> megabytes;
    for (int i = 1; i < argc; ++i)
        megabytes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (megabytes.empty()) megabytes = {20, 100};
    const char* folder = std::getenv("BRONDAL_SAVEDVARS_DIR");
    const std::string directory = folder != nullptr ? folder : "/tmp";

    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    for (const std::size_t size : megabytes) {
        const std::string path = directory + "/brondal_savedvars_bench_" + std::to_string(size) + "mb.lua";
        if (!run_child({"/proc/self/exe", std::string(WRITE_FLAG), path, std::to_string(size * 1'000'000)})
                 .ok) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        const auto bytes = static_cast<double>(std::filesystem::file_size(path));
        std::printf("%s: %.1f MB, best of %d rounds each\n", path.c_str(), bytes / 1e6, ROUNDS);
        const bool ran = compare_with_lua(path, bytes);
        std::remove(path.c_str());
        if (!ran) return 1;
    }
    show_budget(directory);
    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    return 0;
}
