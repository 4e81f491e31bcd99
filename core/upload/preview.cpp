/*
 * Builds the upload preview. It scans the folders, asks the site once for each found source's sync
 * state, then reads each file and compares it against that state, marking the characters the
 * settings exclude. All requests come before any file is read, in the sorted order of the id set.
 * A source without an answer is compared against JSON null. A file that can't be read or compared
 * keeps its error in its own entry rather than failing the preview; only an unknown source id ends
 * it with an error.
 */
#include "core/upload/preview.hpp"

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/game/sync_error.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/settings.hpp"

namespace brondal::core {
namespace {

// An error entry carries no characters, only the error's text.
PreviewFile file_with_error(const DetectedFile& file, const SyncError& error) {
    return PreviewFile{file.path, file.source, {}, error.to_text()};
}

}  // namespace

std::vector<CharacterEntry> mark_included(std::vector<sources::CharacterStatus> statuses,
                                          const std::set<std::string>& excluded_characters,
                                          const sources::Source& source) {
    std::vector<CharacterEntry> entries;
    entries.reserve(statuses.size());
    for (sources::CharacterStatus& status : statuses) {
        // The key joins the source id and the GUID, so an exclusion such as "stats:G2" leaves G2
        // included in other sources.
        const bool included = !excluded_characters.contains(character_key(source.id(), status.guid));
        entries.push_back(CharacterEntry{std::move(status), included});
    }
    return entries;
}

Expected<PreviewResult, std::string> preview(AppState& state, const Sleeper& sleep) {
    ApiClient client = make_api_client(state);
    // One snapshot serves every file, so exclusions changed during the requests don't split one
    // preview between two settings.
    const Settings snapshot = settings_snapshot(state);
    const std::vector<DetectedFile> found = scan_folders(state);

    PreviewResult result;
    std::set<std::string> source_ids;
    for (const DetectedFile& file : found)
        source_ids.insert(file.source);

    // A failed request only means that the site's side is unknown: those files are compared against
    // null, the site holding nothing.
    std::map<std::string, nlohmann::json, std::less<>> sync_states;
    for (const std::string& id : source_ids) {
        const sources::Source* source = TRY(known_source(state, id));
        auto sync_state = fetch_sync_state(client, *source);
        if (sync_state) {
            sync_states.emplace(id, std::move(sync_state).value());
        } else {
            result.comparedWithSite = false;
        }
    }

    // A local, not a static: a task may still run this while the process ends.
    const nlohmann::json nothing_stored;
    for (const DetectedFile& file : found) {
        const sources::Source* source = TRY(known_source(state, file.source));
        const auto stored = sync_states.find(file.source);
        const nlohmann::json& sync_state = stored != sync_states.end() ? stored->second : nothing_stored;
        auto parsed = read_saved_variables_file(file.path, sleep);
        if (!parsed) {
            result.files.push_back(file_with_error(file, parsed.error()));
            continue;
        }
        auto statuses = sources::compare_within_memory(*source, *parsed, sync_state);
        if (!statuses) {
            result.files.push_back(file_with_error(file, SyncError::other(statuses.error())));
            continue;
        }
        result.files.push_back(PreviewFile{
            file.path, file.source,
            mark_included(std::move(statuses).value(), snapshot.excludedCharacters, *source), std::nullopt});
    }

    // Every source of the state is listed, in the state's order, whether or not any file of it was
    // found.
    for (const auto& source : state.sources) {
        result.sources.push_back(SourceInfo{std::string(source->id()), std::string(source->title())});
    }
    return result;
}

}  // namespace brondal::core
