/*
 * Connects the stats helpers to the Source interface: compare reports one file's character with
 * its total and new counts, and build_uploads turns many files into upload payloads. Both read the
 * site's sync state with read_stats_sync_state, and its per-character thresholds decide which
 * sessions and segments count as new.
 */
#include "sources/stats/stats_source.hpp"

#include "sources/stats/stats_payload.hpp"

namespace brondal::sources {

Expected<std::vector<CharacterStatus>, std::string> StatsSource::compare(
    const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const {
    auto character = stats::read_stats_file(file);
    // The file is checked before the sync state, so a bad file is reported even when the sync
    // state is also unreadable.
    if (!character) return Unexpected(stats::stats_file_error_text(character.error()));
    const auto state = TRY(stats::read_stats_sync_state(sync_state));
    const auto counts = stats::count_new(*character, state);
    // Known means only that the site has an entry for this guid; that entry's thresholds may all
    // be null.
    const bool known = state.find(character->guid) != nullptr;
    return std::vector<CharacterStatus>{{
        std::move(character->guid),
        std::move(character->name),
        std::move(character->realm),
        std::move(character->game),
        known,
        {{"session", counts.total_sessions, counts.new_sessions},
         {"path segment", counts.total_segments, counts.new_segments}},
    }};
}

Expected<UploadBatch, std::string> StatsSource::build_uploads(
    std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
    const UploadContext& context) const {
    // Here the sync state is read before any file, so an unreadable state is reported ahead of
    // file errors.
    const auto state = TRY(stats::read_stats_sync_state(sync_state));
    // Excluded characters are dropped before building, so they add nothing to the payloads, the
    // character count or the counts.
    auto characters = stats::without_excluded(TRY(stats::read_stats_files(files)), context.excluded);
    auto build = stats::build_stats_payloads(characters, state, context);
    return UploadBatch{std::move(build.payloads),
                       build.characters,
                       {{"path segment", build.segments}, {"session", build.sessions}}};
}

}  // namespace brondal::sources
