// Compare and build of the guild and fishing sources on large account files, and of the stats source on
// character files of 50, 100 and 250 MB in the game's layout, with the heap's peak growth during one call,
// given as its ratio to the anchor of the same run: the size of the file's text (goal: at most 3x).
// Run: guild_fishing_bench [--benchmark_filter=...]

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_run.hpp"

#include "savedvars/parser.hpp"
#include "sources/fishing/fishing_source.hpp"
#include "sources/guild/guild_source.hpp"
#include "sources/stats/stats_source.hpp"
#include "sources/stats/testing/game_layout_stats.hpp"

namespace {

// Bytes currently held by blocks from the replaced operator new, counted with malloc_usable_size
// so that new and delete add and subtract the same amount for any one block. Memory taken with
// malloc directly is not counted.
std::atomic<std::size_t> heap_in_use{0};
// The highest value heap_in_use has reached since a HeapPeak last reset it to the current level.
std::atomic<std::size_t> heap_peak{0};

// Adds the block's usable size, then raises the peak with a compare-exchange loop. On failure
// compare_exchange_weak reloads `peak`, so the loop ends once the stored peak is at least `now`.
// Example: the peak is 100 and two threads reach 120 and 130; whichever stores last, the 130 one
// keeps retrying until the peak is 130.
void note_allocation(void* block) {
    std::size_t now = heap_in_use += malloc_usable_size(block);
    std::size_t peak = heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Heap growth above the level at construction, up to the highest point reached since.
class HeapPeak {
  public:
    // Resets the shared peak to the current level, so a previous iteration's high point does not
    // count. Both counters are globals, so only one meter gives meaningful numbers at a time.
    HeapPeak() : base_(heap_in_use.load()) { heap_peak.store(base_); }
    // The peak is set to the base and only ever raised, so this difference does not go below zero.
    double bytes() const { return static_cast<double>(heap_peak.load() - base_); }

  private:
    std::size_t base_;
};

// Guild: 50 characters x 10 professions x 2000 recipes gives 1,000,000 recipe entries and as many
// category entries, plus 500 roster names per character. Fishing: 200,000 catches spread over 10
// characters.
constexpr int GUILD_CHARACTERS = 50;
constexpr int GUILD_PROFESSIONS = 10;
constexpr int GUILD_RECIPES = 2000;
constexpr int GUILD_ROSTER = 500;
constexpr int FISHING_CHARACTERS = 10;
constexpr int FISHING_CATCHES = 200000;

// Appends each part in turn; building with += keeps GCC's -O3 string warnings quiet.
template <typename... Parts>
void append(std::string& out, const Parts&... parts) {
    ((out += parts), ...);
}

// For example, n = 3 gives "Player-1-65539", since 0x10000 is 65536. Each n gives a distinct GUID.
std::string guid(int n) {
    std::string text = "Player-1-";
    append(text, std::to_string(0x10000 + n));
    return text;
}

// One character's entry. The four tables are built in separate strings and joined at the end,
// because each profession adds an entry to all four of them at once.
std::string guild_character_text(int c) {
    std::string lua;
    append(lua, "[\"", guid(c), "\"] = { updated = 1700000000, character = { firstName = \"Name",
           std::to_string(c), "\", realm = \"Realm\", game = \"retail\", guid = \"", guid(c),
           "\", class = \"MAGE\", race = \"Human\", faction = \"Alliance\", level = 80 },\n");
    std::string professions = "professions = {";
    std::string recipes = "recipes = {";
    std::string categories = "categories = {";
    std::string order = "categoryOrder = {";
    for (int p = 1; p <= GUILD_PROFESSIONS; ++p) {
        const std::string id = std::to_string(p);
        append(professions, "[", id, "] = { rank = 100, max = 100 },");
        append(recipes, "[", id, "] = {");
        append(categories, "[", id, "] = {");
        append(order, "[", id, "] = { \"Group 3\", \"Group 1\" },");
        // Every profession lists the same 2000 recipe IDs. Categories cycle over seven groups, for
        // example r = 10 gives "Group 3>Sub".
        for (int r = 1; r <= GUILD_RECIPES; ++r) {
            const std::string recipe = std::to_string(100000 + r);
            append(recipes, "[", recipe, "] = \"Recipe number ", std::to_string(r), "\",");
            append(categories, "[", recipe, "] = \"Group ", std::to_string(r % 7), ">Sub\",");
        }
        append(recipes, "},\n");
        append(categories, "},\n");
    }
    std::string roster = "guild = { name = \"Guild\", realm = \"Realm\", roster = { t = 5, members = {";
    for (int m = 0; m < GUILD_ROSTER; ++m)
        append(roster, "\"Member", std::to_string(m), "-Realm\",");
    // The trailing braces close the roster's member list, the roster, the guild table and the
    // character's entry.
    append(lua, professions, "},\n", recipes, "},\n", categories, "},\n", order, "},\n", roster,
           "} } },\n},\n");
    return lua;
}

std::string guild_file_text() {
    std::string lua = "BrondalGuildDB = { schema = 1, addonVersion = \"1.0.0\", characters = {\n";
    for (int c = 0; c < GUILD_CHARACTERS; ++c)
        append(lua, guild_character_text(c));
    append(lua, "} }\n");
    return lua;
}

// Each character gets 20,000 catches with IDs 1 to 20,000, so nextCatchID is 20,001.
std::string fishing_file_text() {
    std::string lua = "BrondalFishingDB = { schema = 5, addonVersion = \"2.0.0\", characters = {\n";
    const int per_character = FISHING_CATCHES / FISHING_CHARACTERS;
    for (int c = 0; c < FISHING_CHARACTERS; ++c) {
        append(lua, "[\"", guid(c), "\"] = { name = \"Name", std::to_string(c),
               "\", realm = \"Realm\", game = { interface = 11507, project = 2 }, nextCatchID = ",
               std::to_string(per_character + 1), ", catches = {\n");
        for (int id = 1; id <= per_character; ++id) {
            append(lua, "{ id = ", std::to_string(id), ", time = ", std::to_string(1700000000 + id),
                   ", itemID = 6291, quantity = 1, mapID = 1429, pool = \"School\", subzone = \"Lake\", "
                   "x = 0.51234, y = 0.43211, zoneMapID = 12, zoneX = 0.1, zoneY = 0.2, facing = 1.25, "
                   "bobberX = 0.3, bobberY = 0.4, skill = 300, skillMod = 25, hour = 13 },\n");
        }
        append(lua,
               "}, achievements = { [126] = 1 }, luresApplied = { total = 3, byLure = { [6529] = 3 } } },\n");
    }
    append(lua, "} }\n");
    return lua;
}

// The parsed file, together with its text size, which serves as the anchor for the peak ratio, and
// the sync state standing for what the site already holds.
struct Account {
    std::size_t text_bytes;
    brondal::savedvars::SavedVariables file;
    nlohmann::json sync_state;
};

// The size is recorded here because only the parsed form is kept. The caller's text is freed after
// the account is built. A parse failure aborts the run, since no benchmark can go on without its
// input.
Account parse_account(const std::string& text, nlohmann::json sync_state) {
    auto file = brondal::savedvars::parse(text);
    if (!file) std::abort();
    return {text.size(), std::move(*file), std::move(sync_state)};
}

// The site holds older guild documents of every character, so all of them are sent.
const Account& guild_account() {
    // Built once, on first use. That first use comes when the benchmark function evaluates its
    // arguments, before the timed loop, so generating and parsing are never timed.
    static const Account account = [] {
        // Each character is stored as updated at 1,600,000,000, which is older than the
        // 1,700,000,000 in the file.
        nlohmann::json state = {{"characters", nlohmann::json::object()}};
        for (int c = 0; c < GUILD_CHARACTERS; ++c)
            state["characters"][guid(c)] = {{"updated", 1600000000}};
        return parse_account(guild_file_text(), std::move(state));
    }();
    return account;
}

// The site holds the first half of every character's catches.
const Account& fishing_account() {
    static const Account account = [] {
        nlohmann::json state = {{"characters", nlohmann::json::object()}};
        for (int c = 0; c < FISHING_CHARACTERS; ++c) {
            // 200,000 / 10 / 2 = 10,000, which is half of each character's 20,000 catches.
            state["characters"][guid(c)] = {{"lastCatchID", FISHING_CATCHES / FISHING_CHARACTERS / 2}};
        }
        return parse_account(fishing_file_text(), std::move(state));
    }();
    return account;
}

// A stats file of the given size of which the site holds nothing, so that all of it is sent. Only the file
// of the size asked for last is kept.
const Account& stats_account(std::size_t megabytes) {
    // Holds at most one parsed stats file. It is reset before the next one is generated, so an old
    // file and a new one are never in memory together. For example, megabytes = 50 gives 50 << 20
    // = 52,428,800 bytes of text. The null sync state stands for a site that holds nothing.
    static std::optional<Account> account;
    static std::size_t held = 0;
    if (!account || held != megabytes) {
        account.reset();
        account =
            parse_account(brondal::sources::testing::GameLayoutStats::generate(megabytes << 20), nullptr);
        held = megabytes;
    }
    return *account;
}

// Bytes processed is iterations times the text size. Example ratio: a peak of 104,857,600 bytes
// over a 52,428,800-byte text gives peak_x_input = 2.0.
void report_memory(benchmark::State& state, const Account& account, double peak) {
    const auto text = static_cast<double>(account.text_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * account.text_bytes));
    state.counters["input_MiB"] = text / (1024.0 * 1024.0);
    state.counters["peak_heap_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_x_input"] = peak / text;
}

// A fresh meter each iteration means the reported peak is that of the last iteration only.
void run_compare(benchmark::State& state, const brondal::sources::Source& source, const Account& account) {
    double peak = 0;
    for (auto _ : state) {
        HeapPeak meter;
        auto statuses = source.compare(account.file, account.sync_state);
        benchmark::DoNotOptimize(statuses);
        // Read before `statuses` is destroyed at the end of the loop body, so the result's own
        // memory counts toward the peak.
        peak = meter.bytes();
    }
    report_memory(state, account, peak);
}

void run_build(benchmark::State& state, const brondal::sources::Source& source, const Account& account) {
    // A list of one file: the account's parsed file.
    const brondal::savedvars::SavedVariables* files[] = {&account.file};
    double peak = 0;
    std::size_t payload_bytes = 0;
    for (auto _ : state) {
        HeapPeak meter;
        auto batch = source.build_uploads(files, account.sync_state, brondal::sources::UploadContext{});
        // A failed build aborts the run, since there would be no payloads to measure.
        if (!batch) std::abort();
        peak = meter.bytes();
        // Summing the payload sizes is kept out of the measured time. The sum is reset each
        // iteration, so the counter reports the last batch.
        state.PauseTiming();
        payload_bytes = 0;
        for (const auto& payload : batch->payloads)
            payload_bytes += payload.size();
        state.ResumeTiming();
    }
    report_memory(state, account, peak);
    state.counters["payload_MiB"] = static_cast<double>(payload_bytes) / (1024.0 * 1024.0);
}

void BM_GuildCompare(benchmark::State& state) {
    run_compare(state, brondal::sources::guild::GuildSource(), guild_account());
}
void BM_GuildBuild(benchmark::State& state) {
    run_build(state, brondal::sources::guild::GuildSource(), guild_account());
}
void BM_FishingCompare(benchmark::State& state) {
    run_compare(state, brondal::sources::fishing::FishingSource(), fishing_account());
}
void BM_FishingBuild(benchmark::State& state) {
    run_build(state, brondal::sources::fishing::FishingSource(), fishing_account());
}

// Arguments: the file's size in MB, then 0 to compare or 1 to build.
void BM_Stats(benchmark::State& state) {
    // range(0) is the size in MB and range(1) selects compare (0) or build (1). The arguments are
    // registered with each size twice in a row, so consecutive runs reuse the held file.
    const Account& account = stats_account(static_cast<std::size_t>(state.range(0)));
    if (state.range(1) == 0) {
        run_compare(state, brondal::sources::StatsSource(), account);
    } else {
        run_build(state, brondal::sources::StatsSource(), account);
    }
}

BENCHMARK(BM_GuildCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuildBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FishingCompare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FishingBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stats)
    ->ArgNames({"MB", "build"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({250, 0})
    ->Args({250, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The replacements stay out of line: inlined, GCC pairs their malloc() and free() with new and delete and
// reports a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // A request for zero bytes still gets a distinct, non-null block, as operator new must return.
    void* block = std::malloc(size == 0 ? 1 : size);
    // Reports failure the way the global operator new must, by throwing instead of returning null.
    if (block == nullptr) throw std::bad_alloc();
    note_allocation(block);
    return block;
}

// Subtracts the usable size before freeing, which mirrors note_allocation. Null is ignored.
[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    heap_in_use -= malloc_usable_size(block);
    std::free(block);
}

// The sized form forwards to the unsized one, so the count stays symmetric whichever form the
// compiler calls.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

// The machine and load report is printed before and after the benchmarks, so a change in load
// during the run shows up next to the results.
int main(int argc, char** argv) {
    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s\n", brondal::bench::machine_and_load().c_str());
    return 0;
}
