#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brondal::core {

// One SavedVariables file found on disk.
struct DetectedFile {
    std::string source;  // `Source::id` of the source that reads it
    std::filesystem::path path;
    std::string gameFolder;  // the flavor folder's name
    std::string account;
    // Both absent for account-wide files, both present for per-character ones.
    std::optional<std::string> realm;
    std::optional<std::string> character;
    // Last-write time in whole seconds since 1970-01-01 UTC; absent for an earlier time.
    std::optional<std::int64_t> modified;
    std::uint64_t bytes = 0;
    // The account's core addon file, whether or not it exists.
    std::filesystem::path coreFile;

    friend bool operator==(const DetectedFile&, const DetectedFile&) = default;
};

}  // namespace brondal::core
