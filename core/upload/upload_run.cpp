/*
 * Runs one upload. Files are split by source id, and each source's sync state is fetched once.
 * `gather_entries` reads and compares each file, keeps the characters that have something to send,
 * and groups the files by flavor folder and core file. For each group the source builds a batch of
 * payloads with that account's install id and combat logs. `post_payloads` then posts each payload
 * and polls while the site answers "pending". Statuses, sent counts, titles and paths are added to
 * one summary. The first failure of a sync state, build or post ends the run with its text.
 */
#include "core/upload/upload_run.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/game/combat_logs.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/settings.hpp"
#include "core/upload/file_label.hpp"
#include "core/upload/upload_context.hpp"
#include "platform/files.hpp"

namespace brondal::core {
namespace {

// `file` stays alive in the entry because the batch build takes pointers to it. `guids` are the
// characters of this file that are to be sent.
struct UploadEntry {
    std::filesystem::path path;
    savedvars::SavedVariables file;
    std::vector<std::string> guids;
};

// One game account in one flavor: the flavor folder's name and the account's core file.
using GroupKey = std::pair<std::string, PathKey>;
using AccountGroups = std::map<GroupKey, std::vector<UploadEntry>>;

// Transport failures, error statuses and an unreadable answer each end here as an `ApiError`,
// checked in that order.
Expected<UploadStatus, ApiError> send_for_status(ApiClient& client, const Request& request) {
    Response response = TRY(client.send(request));
    response = TRY(check_response(std::move(response)));
    return read_answer(response, read_upload_status);
}

// Authorization comes before the content headers and the gzip body are added. A failed `authorize`
// therefore stops the post before anything is sent.
Expected<UploadStatus, ApiError> post_one(ApiClient& client, const sources::Source& source,
                                          const std::string& payload, const UploadRunOptions& options) {
    Request post;
    post.method = Method::Post;
    post.url = client.api_url(source.uploads_path());
    post = TRY(client.authorize(std::move(post)));
    post.headers.push_back({"Content-Type", "application/json"});
    post.headers.push_back({"Content-Encoding", "gzip"});
    post.body = gzip_body(payload);
    UploadStatus status = TRY(send_for_status(client, post));
    // The loop sleeps before each read and makes at most `poll_limit` reads. With the defaults
    // that is 30 reads and 30 pauses of 2 s, and the status returned can still be "pending".
    for (int reads = 0; reads < options.poll_limit && status.status == "pending"; ++reads) {
        options.sleep(options.poll_delay);
        Request get;
        get.url = status.url;
        // Each status read is authorized again rather than reusing the post's headers. A sign-in
        // withdrawn during polling therefore stops the next read.
        get = TRY(client.authorize(std::move(get)));
        status = TRY(send_for_status(client, get));
    }
    return status;
}

// None when the core file is missing or unreadable or holds no valid identifier.
std::optional<std::string> install_id_of(const std::filesystem::path& core_file, const Sleeper& sleep) {
    // A folder at the core file's place gives none before any read. This avoids the read-retry
    // pauses that an unparsable file would cost.
    const auto metadata = platform::file_metadata(core_file);
    if (!metadata || metadata->kind == platform::FileKind::Directory) return std::nullopt;
    auto parsed = read_saved_variables_file(core_file, sleep);
    if (!parsed) return std::nullopt;
    return read_install_id(*parsed);
}

// Reads and compares the files of one source, keeping those with characters to send in their groups.
AccountGroups gather_entries(const sources::Source& source, const std::vector<DetectedFile>& files,
                             const nlohmann::json& sync_state, const std::set<std::string>& excluded,
                             const UploadRunOptions& options, std::vector<std::string>& warnings) {
    // A file that can't be read, or that the source rejects, adds a warning naming the file and is
    // skipped. A file whose characters are all excluded or up to date is dropped without a
    // warning.
    AccountGroups groups;
    for (const auto& file : files) {
        auto parsed = read_saved_variables_file(file.path, options.sleep);
        if (!parsed) {
            warnings.push_back(file_label(source, file) + ": " + parsed.error().to_text());
            continue;
        }
        auto statuses = sources::compare_within_memory(source, *parsed, sync_state);
        if (!statuses) {
            warnings.push_back(file_label(source, file) + ": " + statuses.error());
            continue;
        }
        auto guids = keep_characters_to_send(std::move(statuses).value(), excluded);
        if (guids.empty()) continue;
        // The key is the flavor folder and the account's core file, so files of one account in one
        // flavor share a batch. The map orders the groups by that key.
        groups[GroupKey(file.gameFolder, PathKey(file.coreFile))].push_back(
            UploadEntry{file.path, std::move(parsed).value(), std::move(guids)});
    }
    return groups;
}

}  // namespace

// Keeps the input order and skips a GUID when it is in `excluded` or its status is up to date. An
// empty result means the file is left out of the run.
std::vector<std::string> keep_characters_to_send(std::vector<sources::CharacterStatus> statuses,
                                                 const std::set<std::string>& excluded) {
    std::vector<std::string> guids;
    for (auto& status : statuses) {
        if (!excluded.contains(status.guid) && !status.is_up_to_date())
            guids.push_back(std::move(status.guid));
    }
    return guids;
}

Expected<std::vector<UploadStatus>, ApiError> post_payloads(ApiClient& client, const sources::Source& source,
                                                            std::span<const std::string> payloads,
                                                            const UploadRunOptions& options) {
    std::vector<UploadStatus> statuses;
    // `TRY` returns at the first failed payload, so the statuses of payloads already posted are
    // lost along with it.
    for (const auto& payload : payloads)
        statuses.push_back(TRY(post_one(client, source, payload, options)));
    return statuses;
}

Expected<UploadSummary, std::string> upload_run(AppState& state, std::vector<DetectedFile> files,
                                                const UploadRunOptions& options) {
    ApiClient client = make_api_client(state);
    const Settings snapshot = settings_snapshot(state);
    UploadSummary summary;
    std::set<std::string> sent_guids;
    std::uint64_t largest_batch = 0;

    // A `std::map`, so sources are handled in id order. For example, "fishing" goes before "stats"
    // whatever order the files came in.
    std::map<std::string, std::vector<DetectedFile>> by_source;
    for (auto& file : files)
        by_source[file.source].push_back(std::move(file));

    for (const auto& [id, source_files] : by_source) {
        // An unknown source id ends the run before its sync state is asked for.
        const sources::Source* source = TRY(known_source(state, id));
        auto sync_state = fetch_sync_state(client, *source);
        if (!sync_state) return Unexpected(sync_state.error().to_text());
        // The exclusions are read from one settings snapshot taken at the start, so a change
        // during the run doesn't apply to it.
        const std::set<std::string> excluded = excluded_guids(snapshot, id);
        AccountGroups groups =
            gather_entries(*source, source_files, *sync_state, excluded, options, summary.warnings);

        for (auto& [key, entries] : groups) {
            auto install_id = install_id_of(key.second.path(), options.sleep);
            // Combat logs are looked up from the first entry's path only; the other entries of the
            // group share them.
            std::vector<sources::CombatLogFile> combat_logs = find_combat_logs(entries.front().path);
            // These pointers point into `entries`, which must not change size until the build
            // below has finished.
            std::vector<const savedvars::SavedVariables*> parsed;
            for (const auto& entry : entries)
                parsed.push_back(&entry.file);
            auto batch = build_source_uploads(*source, parsed, *sync_state, key.first, std::move(install_id),
                                              excluded, combat_logs);
            // A build or post failure drops the whole summary, including groups already posted;
            // what reached the site stays there.
            if (!batch) return Unexpected(batch.error().to_text());
            auto statuses = post_payloads(client, *source, batch->payloads, options);
            if (!statuses) return Unexpected(statuses.error().to_text());

            summary.statuses.insert(summary.statuses.end(), std::make_move_iterator(statuses->begin()),
                                    std::make_move_iterator(statuses->end()));
            // The batch with the most characters is tracked alongside the distinct GUIDs, for the
            // final count.
            largest_batch = std::max(largest_batch, batch->characters);
            // A batch that reports 0 characters adds neither its GUIDs nor its source title,
            // though its paths, statuses and counts are still kept.
            if (batch->characters > 0) {
                for (const auto& entry : entries)
                    sent_guids.insert(entry.guids.begin(), entry.guids.end());
                std::string title(source->title());
                if (std::find(summary.sentSources.begin(), summary.sentSources.end(), title) ==
                    summary.sentSources.end()) {
                    summary.sentSources.push_back(std::move(title));
                }
            }
            for (const auto& [label, count] : batch->counts)
                summary.sent[label] += count;
            for (auto& entry : entries)
                summary.paths.push_back(std::move(entry.path));
        }
    }
    // The larger of the distinct GUIDs and the biggest single batch. For example, 3 distinct GUIDs
    // and a batch reporting 5 give 5.
    summary.sentCharacters = std::max<std::uint64_t>(sent_guids.size(), largest_batch);
    return summary;
}

}  // namespace brondal::core
