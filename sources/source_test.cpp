/*
 * A death test runs a source that allocates without end inside a small address space. It checks
 * that both wrappers turn every failure into SOURCE_TOO_LARGE. The child reports only through its
 * exit code.
 */
#include "sources/source.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sources/testing/address_space.hpp"

namespace brondal::sources {
namespace {

#ifndef BRONDAL_SANITIZED

// A source whose comparison and build take memory until there is none.
class GreedySource final : public Source {
  public:
    std::string_view id() const override { return "greedy"; }
    std::string_view title() const override { return "Greedy"; }
    std::string_view file_name() const override { return "Greedy.lua"; }
    bool account_wide() const override { return true; }
    std::string_view sync_state_path() const override { return "/greedy/sync-state"; }
    std::string_view uploads_path() const override { return "/greedy/uploads"; }

    Expected<std::vector<CharacterStatus>, std::string> compare(const savedvars::SavedVariables&,
                                                                const nlohmann::json&) const override {
        take_all_memory();
        return std::vector<CharacterStatus>{};
    }
    Expected<UploadBatch, std::string> build_uploads(std::span<const savedvars::SavedVariables* const>,
                                                     const nlohmann::json&,
                                                     const UploadContext&) const override {
        take_all_memory();
        return UploadBatch{};
    }

  private:
    static void take_all_memory() {
        // Each 1 MiB block stays in the vector, so the loop can end only by throwing
        // std::bad_alloc.
        std::vector<std::vector<char>> blocks;
        for (;;)
            blocks.emplace_back(std::size_t{1} << 20);
    }
};

// Ends the process: 0 when every call in a small address space gives the "too large" error.
[[noreturn]] void run_out_of_memory_twice() {
    // The address space is capped at 16 MiB. Exit code 3 marks a limit that could not be set,
    // which fails the test like a wrong error would.
    if (!testing::limit_address_space(std::size_t{16} << 20)) std::_Exit(3);
    const GreedySource source;
    const savedvars::SavedVariables file;
    const savedvars::SavedVariables* files[] = {&file};
    std::string errors;
    // The second comparison finds the reserve held again.
    for (int round = 0; round < 2; ++round) {
        // nullptr becomes a JSON null sync state, which GreedySource never looks at.
        const auto statuses = compare_within_memory(source, file, nullptr);
        const auto batch = build_uploads_within_memory(source, files, nullptr, UploadContext{});
        errors += (statuses ? "<compared>" : statuses.error()) + "\n";
        errors += (batch ? "<built>" : batch.error()) + "\n";
    }
    std::fputs(errors.c_str(), stderr);
    const std::string refused = std::string(SOURCE_TOO_LARGE) + "\n";
    // Two rounds of two calls give four lines, each expected to be SOURCE_TOO_LARGE. _Exit ends
    // the child without running destructors.
    std::_Exit(errors == refused + refused + refused + refused ? 0 : 1);
}

TEST(SourceWithinMemoryDeathTest, RunningOutOfMemoryIsTheFilesErrorNotTheProgramsEnd) {
    // The empty pattern accepts any stderr; the printed errors only help explain an exit code of
    // 1.
    EXPECT_EXIT(run_out_of_memory_twice(), ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace brondal::sources
