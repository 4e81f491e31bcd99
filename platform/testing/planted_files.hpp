#pragma once

// What a test puts at a temporary file's name before a write, to show that the write makes a file of its
// own there: a stale file, and names that lead to the test's `victim` or to a file that does not exist.

#include <filesystem>
#include <fstream>

namespace brondal::testing {

struct Planted {
    const char* what;
    void (*plant)(const std::filesystem::path& at, const std::filesystem::path& victim,
                  const std::filesystem::path& missing);
};

inline constexpr Planted PLANTED_AT_TEMPORARY_NAMES[] = {
    {"a stale file", [](const std::filesystem::path& at, const std::filesystem::path&,
                        const std::filesystem::path&) { std::ofstream(at) << "stale"; }},
    {"a second name of another file",
     [](const std::filesystem::path& at, const std::filesystem::path& victim, const std::filesystem::path&) {
         std::filesystem::create_hard_link(victim, at);
     }},
    {"a link to another file",
     [](const std::filesystem::path& at, const std::filesystem::path& victim, const std::filesystem::path&) {
         std::filesystem::create_symlink(victim, at);
     }},
    {"a link to a missing file",
     [](const std::filesystem::path& at, const std::filesystem::path&, const std::filesystem::path& missing) {
         std::filesystem::create_symlink(missing, at);
     }},
};

}  // namespace brondal::testing
