// Reading and parsing generated stats files of each shape the way the uploader does (read, UTF-8 check,
// parse), beside lua5.4 loading the same files with dofile: each figure is given as its ratio to that
// anchor, taken in the same run. Both sides run as fresh child processes, in turn, so that their times and
// peak resident sizes are their own; the best of a few rounds counts for each. The speed compares the
// processor time that each side's load of the file takes, measured inside the process with the same
// clock (a busy machine disturbs it less than wall time, and neither side's start-up counts); the whole
// processes' wall times are shown beside it. A child's peak starts from its parent's at exec, so the
// files are written without ever holding them here. Every child runs on one processor, the same for both
// sides, so that neither gains from a cache or a clock of another. Files of a few megabytes shaped like
// those of the addons players run come first, then today's stats shapes in the sizes asked for. A 256 MiB
// file of nothing but empty tables shows the memory budget at work. Last, one string of "é" in files of 32
// and 128 MiB shows that the time grows as the length does.
// Run: savedvars_parse_bench [megabytes...] (default 20 100, in each stats shape), or
// savedvars_parse_bench --long-string for the last part alone; BRONDAL_SAVEDVARS_DIR
// changes where the files are written (default /tmp); they are deleted at the end. BRONDAL_BENCH_CPU picks
// the processor (default the last one this process may use).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_run.hpp"
#include "bench/savedvars_generate.hpp"
#include "core/game/read_saved_variables.hpp"

namespace {

using brondal::bench::ChildRun;
using brondal::bench::run_child;

constexpr std::string_view CHILD_FLAG = "--read-one";
constexpr std::string_view WRITE_FLAG = "--write-generated";
constexpr std::string_view LONG_STRING_FLAG = "--long-string";
constexpr int ROUNDS = 5;
constexpr double SPEED_GOAL = 10;
constexpr double MEMORY_GOAL = 3;
// Two sizes of one long string, and how much faster than the size its time may grow.
constexpr std::size_t LONG_STRING_MEBIBYTES[] = {32, 128};
constexpr double LINEAR_GOAL = 1.5;
// Addon files of about 3 and 5 MB, each size with two seeds.
constexpr std::size_t ADDON_FILE_MEGABYTES[] = {3, 5};
constexpr std::uint64_t ADDON_FILE_SEEDS[] = {7, 1234};

// Child: reads and parses the file once and writes the processor time it took; exits with 0 when it
// parsed, 2 when it was refused as too large.
[[noreturn]] void read_in_child(const char* path) {
    const std::clock_t start = std::clock();
    const auto parsed = brondal::core::read_saved_variables_file(path);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (!parsed) {
        std::fprintf(stderr, "  (%.3f s) %s\n", seconds, parsed.error().to_text().c_str());
        std::_Exit(2);
    }
    std::printf("%.6f\n", seconds);
    std::fflush(stdout);
    std::_Exit(0);
}

// Child: writes the generated file of about `bytes` bytes in the shape of that number.
[[noreturn]] void write_in_child(const char* path, const char* bytes, const char* shape, const char* seed) {
    std::ofstream(path, std::ios::binary) << brondal::bench::generate_saved_variables(
        std::strtoull(bytes, nullptr, 10), std::strtoull(seed, nullptr, 10),
        static_cast<brondal::bench::FileShape>(std::strtoul(shape, nullptr, 10)));
    std::_Exit(0);
}

// A run of one side, with the processor time its load of the file took, as the process wrote it.
struct Load {
    ChildRun run;
    double seconds = 0;
};

// The best of a few rounds of each command, run in turn; empty when a run failed.
std::vector<Load> best_of_rounds(const std::vector<std::vector<std::string>>& commands) {
    std::vector<Load> best(commands.size());
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            Load load{run_child(commands[i])};
            load.seconds = std::strtod(load.run.output.c_str(), nullptr);
            if (!load.run.ok || load.seconds <= 0) return {};
            if (round == 0 || load.seconds < best[i].seconds) best[i] = std::move(load);
        }
    }
    return best;
}

void print_side(const char* name, const Load& load, double bytes) {
    std::printf("  %-21s %7.3f s CPU  %7.1f MB/s  (process %7.3f s wall)  peak %5.2fx the file\n", name,
                load.seconds, bytes / 1e6 / load.seconds, load.run.wall_seconds, load.run.peak_bytes / bytes);
}

bool compare_with_lua(const std::string& path, double bytes) {
    const std::string lua_load = "local start = os.clock() dofile(\"" + path +
                                 "\") io.write(string.format('%.6f', os.clock() - start))";
    const auto loads =
        best_of_rounds({{"lua5.4", "-e", lua_load}, {"/proc/self/exe", std::string(CHILD_FLAG), path}});
    if (loads.empty()) {
        std::fprintf(stderr, "a run failed\n");
        return false;
    }
    const Load& lua = loads[0];
    const Load& ours = loads[1];
    const double speed = lua.seconds / ours.seconds;
    const double memory = ours.run.peak_bytes / bytes;
    print_side("anchor lua5.4 dofile:", lua, bytes);
    print_side("uploader read+parse:", ours, bytes);
    std::printf("  speed  %5.2fx lua5.4 (goal >= %.0fx): %s; whole processes %.2fx\n", speed, SPEED_GOAL,
                speed >= SPEED_GOAL ? "met" : "NOT MET", lua.run.wall_seconds / ours.run.wall_seconds);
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

// A file of one string of "é" of about that many mebibytes, written in small blocks so that this process
// never holds it.
std::string write_long_string(const std::string& directory, std::size_t mebibytes) {
    const std::string path =
        directory + "/brondal_savedvars_bench_long_string_" + std::to_string(mebibytes) + "mib.lua";
    std::ofstream file(path, std::ios::binary);
    file << "S = \"";
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += "\u00e9";
    for (std::size_t written = 0; written < (mebibytes << 20); written += block.size())
        file << block;
    file << "\"\n";
    return path;
}

// The time to read one long string of text that is not ASCII grows as its length does: each figure is the
// ratio of the larger file's time to the smaller's, over the ratio of their sizes.
bool show_long_string_growth(const std::string& directory) {
    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> commands;
    for (const std::size_t mebibytes : LONG_STRING_MEBIBYTES) {
        paths.push_back(write_long_string(directory, mebibytes));
        commands.push_back({"/proc/self/exe", std::string(CHILD_FLAG), paths.back()});
    }
    const auto loads = best_of_rounds(commands);
    std::vector<double> sizes;
    for (const std::string& path : paths) {
        sizes.push_back(static_cast<double>(std::filesystem::file_size(path)));
        std::remove(path.c_str());
    }
    if (loads.empty()) {
        std::fprintf(stderr, "a run failed\n");
        return false;
    }
    std::printf("one string of \"\u00e9\", best of %d rounds each\n", ROUNDS);
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const std::string name = std::to_string(LONG_STRING_MEBIBYTES[i]) + " MiB:";
        print_side(name.c_str(), loads[i], sizes[i]);
    }
    const double growth = (loads[1].seconds / loads[0].seconds) / (sizes[1] / sizes[0]);
    std::printf("  time grows %.2fx as fast as the size (goal <= %.1fx): %s\n", growth, LINEAR_GOAL,
                growth <= LINEAR_GOAL ? "met" : "NOT MET");
    return true;
}

}  // namespace

// Writes the file of that shape, size and seed, and compares both sides' loads of it; false when a run
// failed.
bool compare_generated(const std::string& directory, brondal::bench::FileShape shape, std::size_t megabytes,
                       std::uint64_t seed) {
    const std::string path = directory + "/brondal_savedvars_bench_" + brondal::bench::shape_name(shape) +
                             "_" + std::to_string(megabytes) + "mb_" + std::to_string(seed) + ".lua";
    if (!run_child({"/proc/self/exe", std::string(WRITE_FLAG), path, std::to_string(megabytes * 1'000'000),
                    std::to_string(static_cast<int>(shape)), std::to_string(seed)})
             .ok) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        return false;
    }
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    std::printf("%s: %.1f MB of %s, best of %d rounds each\n", path.c_str(), bytes / 1e6,
                brondal::bench::shape_name(shape), ROUNDS);
    const bool ran = compare_with_lua(path, bytes);
    std::remove(path.c_str());
    return ran;
}

int main(int argc, char** argv) {
    // A fresh program image, so that nothing of the parent counts in the child's resident size.
    if (argc == 3 && std::string_view(argv[1]) == CHILD_FLAG) read_in_child(argv[2]);
    if (argc == 6 && std::string_view(argv[1]) == WRITE_FLAG)
        write_in_child(argv[2], argv[3], argv[4], argv[5]);
    const bool long_string_only = argc == 2 && std::string_view(argv[1]) == LONG_STRING_FLAG;
    std::vector<std::size_t> megabytes;
    for (int i = long_string_only ? argc : 1; i < argc; ++i)
        megabytes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (megabytes.empty()) megabytes = {20, 100};
    const char* folder = std::getenv("BRONDAL_SAVEDVARS_DIR");
    const std::string directory = folder != nullptr ? folder : "/tmp";

    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    if (!brondal::bench::pin_to_one_processor()) {
        std::fprintf(stderr, "could not keep the runs on one processor\n");
        return 1;
    }
    if (long_string_only) return show_long_string_growth(directory) ? 0 : 1;
    for (const auto shape : brondal::bench::ADDON_FILE_SHAPES) {
        for (const std::size_t size : ADDON_FILE_MEGABYTES) {
            for (const std::uint64_t seed : ADDON_FILE_SEEDS) {
                if (!compare_generated(directory, shape, size, seed)) return 1;
            }
        }
    }
    for (const auto shape : brondal::bench::ALL_FILE_SHAPES) {
        for (const std::size_t size : megabytes) {
            if (!compare_generated(directory, shape, size, 42)) return 1;
        }
    }
    show_budget(directory);
    if (!show_long_string_growth(directory)) return 1;
    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    return 0;
}
