#include "core/read_saved_variables.hpp"

#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "common/utf8.hpp"
#include "platform/files.hpp"
#include "platform/page_memory.hpp"
#include "savedvars/parser.hpp"

namespace brondal::core {
namespace {

constexpr std::string_view TOO_LARGE = "the file is too large to be a SavedVariables file";

Expected<savedvars::SavedVariables, savedvars::ParseError> parse_lossy(std::string_view bytes) {
    // Most files are valid UTF-8; only the others pay for a decoded copy.
    const std::size_t budget = savedvars::parse_memory_budget(bytes.size());
    if (is_valid_utf8(bytes)) return savedvars::parse(bytes, budget, platform::page_memory());
    std::string decoded;
    try {
        decoded = to_utf8_lossy(bytes);
    } catch (const std::bad_alloc&) {
        return Unexpected(savedvars::ParseError{std::string(savedvars::PARSE_TOO_LARGE), 0, 0, true});
    }
    // The budget follows the file, not its decoding, which may be up to three times larger.
    return savedvars::parse(decoded, budget, platform::page_memory());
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
        const auto bytes = platform::read_regular_file_to_pages(path, MAX_SAVED_VARIABLES_BYTES);
        if (!bytes) {
            if (bytes.error() == platform::FileError::TooLarge)
                return Unexpected(SyncError::read(std::string(TOO_LARGE)));
            return Unexpected(SyncError::read(bytes.error().message()));
        }
        auto parsed = parse_lossy(bytes->view());
        if (parsed) return std::move(parsed).value();
        // Reading it again would need the same memory.
        if (parsed.error().too_large) return Unexpected(SyncError::read(parsed.error().message));
        last_parse_message = parsed.error().to_text();
    }
    return Unexpected(SyncError::parse(std::move(last_parse_message)));
}

}  // namespace brondal::core
