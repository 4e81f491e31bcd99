#pragma once

// Reads and parses one SavedVariables file, reading it again a few times while its text does not parse
// (the game may still be writing it).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "common/expected.hpp"
#include "core/game/saved_variables_text.hpp"
#include "core/game/sync_error.hpp"
#include "savedvars/value.hpp"

namespace brondal::core {

inline constexpr int READ_ATTEMPTS = 4;
inline constexpr std::chrono::milliseconds READ_RETRY_DELAY{750};
inline constexpr std::uint64_t MAX_SAVED_VARIABLES_BYTES = 268435456;

// Waits for the given time; tests pass one that records instead.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for_real(std::chrono::milliseconds delay);

// Opens the text of one attempt; tests pass one whose file changes while it is read.
using TextOpener =
    std::function<Expected<std::unique_ptr<FileText>, std::error_code>(const std::filesystem::path&)>;
// The file's text, within MAX_SAVED_VARIABLES_BYTES.
Expected<std::unique_ptr<FileText>, std::error_code> open_file_text(const std::filesystem::path& path);

// The parse message of an attempt whose file changed while it was read.
inline constexpr std::string_view CHANGED_WHILE_READ = "the file changed while it was read";

// Gives `SyncError::Kind::Read` or `SyncError::Kind::Parse` only.
Expected<savedvars::SavedVariables, SyncError> read_saved_variables_file(
    const std::filesystem::path& path, const Sleeper& sleep = sleep_for_real,
    const TextOpener& open = open_file_text);

}  // namespace brondal::core
