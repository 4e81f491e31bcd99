/*
 * Runs an upload of the files the page chose: it finds them again, marks them, uploads them, and
 * records the time only when every file was processed. The tray is refreshed afterwards whether or
 * not the upload worked, and exceptions come back as an error result.
 */
#include "core/upload/upload_command.hpp"

#include <utility>

#include "common/unix_time.hpp"
#include "core/state/task_failure.hpp"
#include "core/upload/last_uploaded.hpp"
#include "core/upload/selected_files.hpp"
#include "core/upload/upload_marks.hpp"

namespace brondal::core {
namespace {

Expected<UploadSummary, std::string> mark_run_and_record(AppState& state,
                                                         const std::vector<std::filesystem::path>& paths,
                                                         const UploadRunOptions& options) {
    std::vector<DetectedFile> files = TRY(resolve_selected_files(state, paths));
    // The lambda bounds the marks' life: they are released when it returns, before the time is
    // recorded.
    Expected<UploadSummary, std::string> summary = [&]() -> Expected<UploadSummary, std::string> {
        UploadMarks marks = TRY(UploadMarks::mark(state, files));
        return upload_run(state, std::move(files), options);
    }();
    if (!summary) return summary;
    // A run in which any file was not processed records no time for any of its files.
    if (all_processed(*summary)) {
        auto recorded = record_last_uploaded(state, *summary, seconds_since_1970());
        if (!recorded) return Unexpected(std::move(recorded).error());
    }
    return summary;
}

}  // namespace

Expected<UploadSummary, std::string> upload_selected(Shell& shell, AppState& state,
                                                     const std::vector<std::filesystem::path>& paths,
                                                     const UploadRunOptions& options) {
    // The marks are gone by the time an exception arrives here, so the upload simply failed.
    auto result = without_exceptions([&] { return mark_run_and_record(state, paths, options); });
    shell.refresh_tray();
    return result;
}

}  // namespace brondal::core
