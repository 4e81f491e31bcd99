// Discovery over a large install folder: 10 accounts x 30 realms x 50 characters, each character with
// a stats file, each account with its account-wide files. Run by hand:
//   build/<name>/bench/discovery_bench

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "core/game/discovery.hpp"
#include "sources/registry.hpp"

namespace {

constexpr int ACCOUNTS = 10;
constexpr int REALMS = 30;
constexpr int CHARACTERS = 50;

void touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "X = 1\n";
}

// The tree lives for the whole run and is removed at exit.
class Tree {
  public:
    Tree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brondal-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = std::filesystem::path(pattern) / "World of Warcraft";
        for (int a = 0; a < ACCOUNTS; ++a) {
            const auto account = root_ / "_retail_" / "WTF" / "Account" / ("ACCOUNT" + std::to_string(a));
            touch(account / "SavedVariables" / "Brondal_Guild.lua");
            touch(account / "SavedVariables" / "Brondal_Fishing.lua");
            for (int r = 0; r < REALMS; ++r) {
                const auto realm = account / ("Realm" + std::to_string(r));
                for (int c = 0; c < CHARACTERS; ++c) {
                    touch(realm / ("Character" + std::to_string(c)) / "SavedVariables" / "Brondal_Stats.lua");
                }
            }
        }
    }
    ~Tree() { std::filesystem::remove_all(root_.parent_path()); }

    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

const Tree& tree() {
    static const Tree instance;
    return instance;
}

void run(benchmark::State& state, const std::vector<std::filesystem::path>& roots) {
    const auto sources = brondal::sources::all_sources();
    std::size_t found = 0;
    for (auto _ : state) {
        auto files = brondal::core::find_saved_variables_files(roots, sources);
        found = files.size();
        benchmark::DoNotOptimize(files);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["files"] = static_cast<double>(found);
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FindInOneInstallFolder(benchmark::State& state) {
    run(state, {tree().root()});
}

// As the shell scans: the default folders (missing in the tree's own home folder, so that the machine's
// home does not count), then the same install folder added twice.
void BM_FindWithRepeatedAndMissingRoots(benchmark::State& state) {
    const auto home = tree().root().parent_path().native();
    auto roots =
        brondal::core::default_game_folders([&](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME") return home;
            return std::nullopt;
        });
    roots.push_back(tree().root());
    roots.push_back(tree().root());
    run(state, roots);
}

BENCHMARK(BM_FindInOneInstallFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWithRepeatedAndMissingRoots)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
