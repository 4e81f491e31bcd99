#include "sources/fishing/fishing_source.hpp"

#include "sources/payload_text.hpp"

namespace brondal::sources::fishing {

namespace {

constexpr std::string_view CATCH = "catch";
constexpr std::int64_t FOREVER_INTERFACE = 16001;
constexpr std::int64_t FOREVER_PROJECT = 18;
constexpr std::int64_t CLASSIC_ERA_PROJECT = 2;
constexpr std::int64_t CLASSIC_ERA_FIRST_INTERFACE = 11000;
constexpr std::int64_t CLASSIC_ERA_LAST_INTERFACE = 11999;

}  // namespace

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

std::vector<CharacterStatus> build_fishing_statuses(const std::vector<FishingCharacter>& all,
                                                    const std::vector<FishingCharacter>& unsent,
                                                    const SyncState& state) {
    std::vector<CharacterStatus> statuses;
    statuses.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const FishingCharacter& character = all[i];
        statuses.push_back(CharacterStatus{
            .guid = character.guid,
            .name = character.fullName.value_or(character.name),
            .realm = character.realm,
            .game = std::string(game_flavor(character.game)),
            .knownToSite = state.characters.contains(character.guid),
            .counts = {{.label = std::string(CATCH),
                        .total = character.catches.size(),
                        .new_count = i < unsent.size() ? unsent[i].catches.size() : 0}},
        });
    }
    return statuses;
}

Expected<std::vector<CharacterStatus>, FishingFileError> compare_fishing_file(
    const savedvars::SavedVariables& file, const SyncState& state) {
    // Comparing lists every character, excluded ones too, and names no client.
    UploadContext context;
    context.client = {.app = "", .appVersion = ""};
    FishingPayload all = TRY(read_fishing_file(file, {}, context));
    FishingPayload unsent = TRY(read_fishing_file(file, state.characters, context));
    return build_fishing_statuses(all.characters, unsent.characters, state);
}

Expected<std::vector<CharacterStatus>, std::string> FishingSource::compare(
    const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const {
    SyncState state = TRY(read_fishing_sync_state(sync_state));
    auto statuses = compare_fishing_file(file, state);
    if (!statuses) return Unexpected(fishing_file_error_text(statuses.error()));
    return std::move(*statuses);
}

Expected<UploadBatch, std::string> FishingSource::build_uploads(
    std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
    const UploadContext& context) const {
    SyncState state = TRY(read_fishing_sync_state(sync_state));
    UploadBatch batch;
    std::uint64_t catches = 0;
    for (const savedvars::SavedVariables* file : files) {
        auto payload = read_fishing_file(*file, state.characters, context);
        if (!payload) return Unexpected(fishing_file_error_text(payload.error()));
        if (payload->characters.empty()) continue;
        batch.characters += payload->characters.size();
        for (const FishingCharacter& character : payload->characters)
            catches += character.catches.size();
        batch.payloads.push_back(payload_text(payload->to_json()));
    }
    batch.counts[std::string(CATCH)] = catches;
    return batch;
}

}  // namespace brondal::sources::fishing
