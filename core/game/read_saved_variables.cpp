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

Expected<std::unique_ptr<FileText>, std::error_code> open_file_text(const std::filesystem::path& path) {
    auto text = TRY(SavedVariablesText::open(path, MAX_SAVED_VARIABLES_BYTES));
    return std::make_unique<SavedVariablesText>(std::move(text));
}

Expected<savedvars::SavedVariables, SyncError> read_saved_variables_file(const std::filesystem::path& path,
                                                                         const Sleeper& sleep,
                                                                         const TextOpener& open) {
    std::string last_parse_message;
    for (int attempt = 1; attempt <= READ_ATTEMPTS; ++attempt) {
        if (attempt > 1) sleep(READ_RETRY_DELAY);
        // The read refuses what is not a regular file, and keeps to the limit even while the file grows.
        auto text = open(path);
        if (!text) return Unexpected(read_error(text.error()));
        auto parsed = savedvars::parse(**text, platform::page_memory());
        if ((*text)->error()) return Unexpected(read_error((*text)->error()));
        // What was read may be half of one version and half of the next, even when it parses; nor does a
        // parse that ran out of memory say anything about the file as it will stand.
        if ((*text)->changed()) {
            last_parse_message = CHANGED_WHILE_READ;
            continue;
        }
        if (parsed) return std::move(parsed).value();
        // Reading it again would need the same memory.
        if (parsed.error().too_large) return Unexpected(SyncError::read(parsed.error().message));
        last_parse_message = parsed.error().to_text();
    }
    return Unexpected(SyncError::parse(std::move(last_parse_message)));
}

}  // namespace brondal::core
