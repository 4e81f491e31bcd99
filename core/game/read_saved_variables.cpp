#include "core/game/read_saved_variables.hpp"

#include <string>
#include <string_view>
#include <thread>

#include "core/game/saved_variables_text.hpp"
#include "platform/files.hpp"
#include "platform/page_memory.hpp"
#include "savedvars/parser.hpp"

namespace brondal::core {
namespace {

constexpr std::string_view TOO_LARGE = "the file is too large to be a SavedVariables file";

SyncError read_error(std::error_code error) {
    if (error == platform::FileError::TooLarge) return SyncError::read(std::string(TOO_LARGE));
    return SyncError::read(error.message());
}

}  // namespace

void sleep_for_real(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
}

Expected<savedvars::SavedVariables, SyncError> read_saved_variables_file(const std::filesystem::path& path,
                                                                         const Sleeper& sleep) {
    std::string last_parse_message;
    for (int attempt = 1; attempt <= READ_ATTEMPTS; ++attempt) {
        if (attempt > 1) sleep(READ_RETRY_DELAY);
        // The read refuses what is not a regular file, and keeps to the limit even while the file grows.
        auto text = SavedVariablesText::open(path, MAX_SAVED_VARIABLES_BYTES);
        if (!text) return Unexpected(read_error(text.error()));
        // The budget follows the file, not its decoding, which may be up to three times larger.
        const std::size_t budget =
            savedvars::parse_memory_budget(static_cast<std::size_t>(text->size_at_open()));
        auto parsed = savedvars::parse(*text, budget, platform::page_memory());
        if (text->error()) return Unexpected(read_error(text->error()));
        if (parsed) return std::move(parsed).value();
        // Reading it again would need the same memory.
        if (parsed.error().too_large) return Unexpected(SyncError::read(parsed.error().message));
        last_parse_message = parsed.error().to_text();
    }
    return Unexpected(SyncError::parse(std::move(last_parse_message)));
}

}  // namespace brondal::core
