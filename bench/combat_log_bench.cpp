// Combat-log reader speed and peak memory on a generated log of the game's shape, each given as its
// ratio to the anchor measured in the same run: `wc -l` on the same file for speed (CPU time, which a
// busy machine disturbs less than wall time), the reader's own resident size without points for memory.
// Every run is a fresh child process. The sides take turns within each round, and the file is read through
// once before each run, so that none pays for bringing it back into the page cache. Both sides spend much
// of their time copying the file out of the page cache, which runs slower while other work loads the
// memory: a round's ratio compares runs made moments apart, and the median of the rounds' ratios is the
// figure given for speed (the best run of each side for its time and peak). Every child runs on one
// processor, the same for both sides: runs left to wander between processors differed by a third. The
// system's share of each side's time is shown beside it: for the reader it should be little more than the
// copy from the page cache that `wc -l` pays too.
// Run: combat_log_bench; BRONDAL_COMBAT_LOG_BYTES (default 1 GiB) and BRONDAL_COMBAT_LOG_PATH change the
// size and place of the generated file, which is deleted at the end. BRONDAL_BENCH_CPU picks the processor
// (default the last one this process may use).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_run.hpp"
#include "bench/combat_log_gen.hpp"
#include "sources/stats/combat_log.hpp"

namespace {

using brondal::bench::ChildRun;
using brondal::bench::run_child;

constexpr std::string_view CHILD_FLAG = "--read-log";
constexpr int ROUNDS = 5;
constexpr double SPEED_GOAL = 0.28;
// The system's time in the reader is mostly the same copy from the page cache that `wc -l` makes.
constexpr double SYSTEM_TIME_GOAL = 1.3;

// Child: reads the log tracking the given GUIDs, and tells how many points it kept.
[[noreturn]] void read_in_child(int argc, char** argv) {
    const std::vector<std::filesystem::path> paths = {argv[2]};
    const std::vector<std::string> guids(argv + 3, argv + argc);
    std::size_t points = 0;
    for (const auto& [guid, list] : brondal::sources::stats::read_combat_logs(paths, guids))
        points += list.size();
    std::fprintf(stderr, "  (%zu points)\n", points);
    std::exit(0);
}

// Reads the whole file, so that its pages are in the cache when a side is timed. The block is small and
// static: a child's peak counts from this process's own.
void warm(const std::string& path) {
    static char block[64 * 1024];
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                                  &std::fclose);
    if (!file) return;
    while (std::fread(block, 1, sizeof block, file.get()) == sizeof block) {
    }
}

struct Rounds {
    std::vector<ChildRun> best;                     // of each command
    std::vector<std::vector<double>> times;         // processor seconds of each command, round by round
    std::vector<std::vector<double>> system_times;  // the system's part of them
};

// Runs the commands in turn, round after round; none when a run failed.
std::optional<Rounds> run_rounds(const std::vector<std::vector<std::string>>& commands,
                                 const std::string& path) {
    Rounds rounds{std::vector<ChildRun>(commands.size()), std::vector<std::vector<double>>(commands.size()),
                  std::vector<std::vector<double>>(commands.size())};
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t side = 0; side < commands.size(); ++side) {
            warm(path);
            const ChildRun run = run_child(commands[side]);
            if (!run.ok) return std::nullopt;
            if (round == 0 || run.cpu_seconds < rounds.best[side].cpu_seconds) rounds.best[side] = run;
            rounds.times[side].push_back(run.cpu_seconds);
            rounds.system_times[side].push_back(run.system_seconds);
        }
    }
    return rounds;
}

// The median over the rounds of the anchor's time over the side's.
double median_ratio(const std::vector<double>& anchor, const std::vector<double>& side) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < anchor.size(); ++round)
        ratios.push_back(anchor[round] / side[round]);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == CHILD_FLAG) read_in_child(argc, argv);
    const char* bytes_text = std::getenv("BRONDAL_COMBAT_LOG_BYTES");
    const char* path_text = std::getenv("BRONDAL_COMBAT_LOG_PATH");
    const std::uint64_t bytes = bytes_text != nullptr ? std::strtoull(bytes_text, nullptr, 10) : 1ULL << 30;
    const std::string path = path_text != nullptr ? path_text : "/tmp/brondal_combat_log_bench.txt";

    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    if (!brondal::bench::pin_to_one_processor()) {
        std::fprintf(stderr, "could not keep the runs on one processor\n");
        return 1;
    }
    const auto log = brondal::bench::generate_combat_log(path, bytes);
    const double size = static_cast<double>(log.bytes);
    const auto lines = static_cast<double>(log.lines);
    std::printf("%s: %.1f MB, %.0f lines (%.0f bytes a line, %.0f%% not pure ASCII), %d rounds\n",
                path.c_str(), size / 1e6, lines, size / lines,
                static_cast<double>(log.non_ascii_lines) / lines * 100, ROUNDS);

    // No character tracked gives the memory anchor; the speed goal holds for one and for the whole raid.
    const std::size_t tracked_counts[] = {0, 1, log.players.size()};
    std::vector<std::vector<std::string>> commands = {{"wc", "-l", path}};
    for (const std::size_t tracked : tracked_counts) {
        std::vector<std::string> command = {"/proc/self/exe", std::string(CHILD_FLAG), path};
        command.insert(command.end(), log.players.begin(), log.players.begin() + static_cast<long>(tracked));
        commands.push_back(std::move(command));
    }
    const auto rounds = run_rounds(commands, path);
    if (!rounds) return 1;
    const ChildRun& wc = rounds->best.front();
    const ChildRun& untracked = rounds->best[1];
    std::printf("  goal: the reader with characters tracked at least %.0f%% of wc -l\n", SPEED_GOAL * 100);
    std::printf("  (times: best of the rounds; %% of wc -l: median of the rounds' ratios)\n");
    std::printf("  goal: the reader's system time at most %.1fx that of wc -l\n", SYSTEM_TIME_GOAL);
    std::printf("  anchor wc -l:           %6.3f s CPU  %5.2f GB/s  system %6.3f s\n", wc.cpu_seconds,
                size / 1e9 / wc.cpu_seconds, wc.system_seconds);
    for (std::size_t side = 0; side < std::size(tracked_counts); ++side) {
        const std::size_t tracked = tracked_counts[side];
        const ChildRun& run = rounds->best[side + 1];
        const double speed = median_ratio(rounds->times.front(), rounds->times[side + 1]);
        const double system = 1 / median_ratio(rounds->system_times.front(), rounds->system_times[side + 1]);
        std::printf(
            "  reader, %2zu tracked:    %6.3f s CPU  %5.2f GB/s  %5.1f%% of wc -l%s  peak %5.2fx untracked\n"
            "                          system %6.3f s, %4.2fx wc -l's%s\n",
            tracked, run.cpu_seconds, size / 1e9 / run.cpu_seconds, speed * 100,
            tracked == 0 ? "" : (speed >= SPEED_GOAL ? " (goal met)" : " (goal NOT MET)"),
            run.peak_bytes / untracked.peak_bytes, run.system_seconds, system,
            system <= SYSTEM_TIME_GOAL ? " (goal met)" : " (goal NOT MET)");
    }
    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    std::filesystem::remove(path);
    return 0;
}
