/*
 * Connects the fishing saved-variables file to the Source interface. compare reports, for each
 * character, how many catches the file holds and how many lie above the site's threshold.
 * build_uploads turns each file with characters left after exclusion into one JSON payload text.
 * Both read the site's sync state before any file, so a bad state is reported first. Both turn a
 * FishingFileError into the user's sentence with fishing_file_error_text.
 */
#include "sources/fishing/fishing_source.hpp"

#include "sources/fishing/fishing_catches.hpp"
#include "sources/fishing/fishing_payload.hpp"

namespace brondal::sources::fishing {

namespace {

// The one count label, used both for each status and for the batch totals.
constexpr std::string_view CATCH = "catch";
constexpr std::int64_t FOREVER_INTERFACE = 16001;
constexpr std::int64_t FOREVER_PROJECT = 18;
constexpr std::int64_t CLASSIC_ERA_PROJECT = 2;
constexpr std::int64_t CLASSIC_ERA_FIRST_INTERFACE = 11000;
constexpr std::int64_t CLASSIC_ERA_LAST_INTERFACE = 11999;

}  // namespace

// The checks run in order and the first match wins. Interface 16001 with project 2 is "forever"
// because that test comes before the project-2 test. Project 2 gives "classic_era" at any
// interface, even 50000. The interface range 11000 to 11999 counts only when project is absent, so
// 11507 with project 5 is "other". Comparing an empty optional project with a number is false, so
// a missing project never matches the first two project tests.
std::string_view game_flavor(const std::optional<GameVersion>& game) {
    if (!game) return "other";
    if (game->interface == FOREVER_INTERFACE || game->project == FOREVER_PROJECT) return "forever";
    if (game->project == CLASSIC_ERA_PROJECT) return "classic_era";
    if (!game->project && game->interface >= CLASSIC_ERA_FIRST_INTERFACE &&
        game->interface <= CLASSIC_ERA_LAST_INTERFACE) {
        return "classic_era";
    }
    return "other";
}

Expected<std::vector<CharacterStatus>, FishingFileError> compare_fishing_file(
    const savedvars::SavedVariables& file, const SyncState& state) {
    const FishingRoot root = TRY(read_fishing_root(file));
    // Comparing lists every character, excluded ones too.
    std::vector<FishingEntry> entries = read_fishing_entries(*root.characters, {});
    std::vector<CharacterStatus> statuses;
    statuses.reserve(entries.size());
    for (FishingEntry& entry : entries) {
        FishingCharacter& character = entry.character;
        const CatchCounts counts =
            count_catches(entry.catches, new_catch_threshold(character, state.characters));
        // Read before the push_back below, which moves guid out of the character.
        const bool known = state.characters.contains(character.guid);
        statuses.push_back(CharacterStatus{
            .guid = std::move(character.guid),
            .name = std::move(character.fullName).value_or(std::move(character.name)),
            .realm = std::move(character.realm),
            .game = std::string(game_flavor(character.game)),
            .knownToSite = known,
            .counts = {{.label = std::string(CATCH), .total = counts.valid, .new_count = counts.new_count}},
        });
    }
    return statuses;
}

Expected<std::vector<CharacterStatus>, std::string> FishingSource::compare(
    const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const {
    // The state is read before the file, so a broken state wins over a broken file, as the tests
    // require.
    SyncState state = TRY(read_fishing_sync_state(sync_state));
    auto statuses = compare_fishing_file(file, state);
    if (!statuses) return Unexpected(fishing_file_error_text(statuses.error()));
    return std::move(*statuses);
}

// One bad file aborts the whole batch, even after earlier files were read. A file whose characters
// are all excluded, or that has none, adds no payload.
Expected<UploadBatch, std::string> FishingSource::build_uploads(
    std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
    const UploadContext& context) const {
    SyncState state = TRY(read_fishing_sync_state(sync_state));
    UploadBatch batch;
    std::uint64_t catches = 0;
    for (const savedvars::SavedVariables* file : files) {
        auto root = read_fishing_root(*file);
        if (!root) return Unexpected(fishing_file_error_text(root.error()));
        const std::vector<FishingEntry> entries = read_fishing_entries(*root->characters, context.excluded);
        if (entries.empty()) continue;
        // Counts every included character, including those with no new catches, since they are
        // still sent.
        batch.characters += entries.size();
        FishingPayloadText payload = fishing_payload_text(*root, entries, state.characters, context);
        catches += payload.catches;
        batch.payloads.push_back(std::move(payload.text));
    }
    // Written even when it is zero, so the batch always carries the catch label.
    batch.counts[std::string(CATCH)] = catches;
    return batch;
}

}  // namespace brondal::sources::fishing
