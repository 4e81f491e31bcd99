#pragma once

// Reads and parses one SavedVariables file, reading it again a few times while its text does not parse
// (the game may still be writing it).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/expected.hpp"
#include "core/game/sync_error.hpp"
#include "savedvars/value.hpp"

namespace brondal::core {

inline constexpr int READ_ATTEMPTS = 4;
inline constexpr std::chrono::milliseconds READ_RETRY_DELAY{750};
inline constexpr std::uint64_t MAX_SAVED_VARIABLES_BYTES = 268435456;

// Waits for the given time; tests pass one that records instead.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for_real(std::chrono::milliseconds delay);

// Gives `SyncError::Kind::Read` or `SyncError::Kind::Parse` only.
Expected<savedvars::SavedVariables, SyncError> read_saved_variables_file(
    const std::filesystem::path& path, const Sleeper& sleep = sleep_for_real);

}  // namespace brondal::core
