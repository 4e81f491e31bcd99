#pragma once

// Which file a path reaches, so that one file reached through two spellings (a link, a drive mapping, a
// folder given twice) can be told from two files.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace brondal::platform {

// Equal for two paths exactly when they reach the same file: its device and its number on that device.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// Links followed; none when the path reaches nothing that can be read.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace brondal::platform
