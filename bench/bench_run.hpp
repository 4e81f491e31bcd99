#pragma once

// What every benchmark program shares: the machine and its load in the report, and runs of child
// processes whose time and peak memory are their own.

#include <string>
#include <vector>

namespace brondal::bench {

struct ChildRun {
    double wall_seconds = 0;
    double cpu_seconds = 0;     // user and system time: less disturbed by other work on a busy machine
    double system_seconds = 0;  // the system's part of it
    double peak_bytes = 0;      // peak resident size
    std::string output;         // what it wrote to its standard output
    bool ok = false;
};

// Runs the command (looked up in PATH), keeping its standard output. The child's peak starts from this
// process's own at exec, so a parent that measures it stays small.
ChildRun run_child(const std::vector<std::string>& command);

// The processor, its number of cores and the load averages, on one line.
std::string machine_and_load();

// The peak resident size of this process so far.
double own_peak_bytes();

// Keeps this process and its children on one processor, the same for every side, so that none gains from
// a cache or a clock of another: BRONDAL_BENCH_CPU, or else the last one this process may use. False when
// it may not.
bool pin_to_one_processor();

}  // namespace brondal::bench
