/*
 * Helpers shared by the benchmark programs. They time and measure child processes, describe the
 * machine and its load, report this process's peak memory, and pin the process to one processor.
 * run_child starts the command with posix_spawnp, with its standard output going to a temporary
 * file. It collects the child's own resource usage through wait4 and then reads the file back.
 */
#include "bench/bench_run.hpp"

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace brondal::bench {

namespace {

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Returns the text after ": " on the first line that starts with the prefix, as in /proc/cpuinfo
// lines like "cpu MHz : ...". It gives "unknown" when no line matches or the file can't be read.
std::string first_line_with(const char* path, std::string_view prefix) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(prefix)) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& command) {
    // Copied because posix_spawnp takes non-const char* arguments.
    std::vector<std::string> words = command;
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    // The argument list must end with a null pointer.
    arguments.push_back(nullptr);
    ChildRun run;
    // A file rather than a pipe, so that the child never waits for this process to read.
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> output(std::tmpfile(), &std::fclose);
    // With no temporary file the run returns with ok false and every figure zero.
    if (!output) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected. The child's standard error goes where this process's
    // does.
    posix_spawn_file_actions_adddup2(&actions, fileno(output.get()), STDOUT_FILENO);
    // Flushed so this process's pending output appears before anything the child writes.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return run;
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills in the resource usage of that child alone.
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.system_seconds = seconds_of(usage.ru_stime);
    run.cpu_seconds = seconds_of(usage.ru_utime) + run.system_seconds;
    // ru_maxrss is in kilobytes on Linux, hence the factor 1024.
    run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    // The timings are kept even on failure, but ok is true only for a normal exit with status 0. A
    // child killed by a signal counts as failed.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Rewound because the child's writes left the shared file position at the end.
    std::rewind(output.get());
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, output.get())) > 0;)
        run.output.append(block, got);
    return run;
}

std::string machine_and_load() {
    double load[3] = {0, 0, 0};
    // The first three fields of /proc/loadavg. If they can't be read, the averages stay at 0.
    std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
    char text[256];
    std::snprintf(text, sizeof text, "machine: %s at %s MHz, %u cores; load average %.2f %.2f %.2f",
                  first_line_with("/proc/cpuinfo", "model name").c_str(),
                  first_line_with("/proc/cpuinfo", "cpu MHz").c_str(), std::thread::hardware_concurrency(),
                  load[0], load[1], load[2]);
    return text;
}

double own_peak_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Chooses the highest-numbered processor in the current affinity mask unless BRONDAL_BENCH_CPU
// names one. Children spawned later inherit the narrowed affinity.
bool pin_to_one_processor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    int chosen = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) chosen = cpu;
    }
    if (const char* asked = std::getenv("BRONDAL_BENCH_CPU")) chosen = std::atoi(asked);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    // False when no processor was chosen or the system refuses the new affinity.
    if (chosen < 0 || sched_setaffinity(0, sizeof one, &one) != 0) return false;
    std::printf("children run on processor %d\n", chosen);
    return true;
}

}  // namespace brondal::bench
