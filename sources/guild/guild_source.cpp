/*
 * Implements the guild source. compare reports for each character whether the site needs a new
 * document, and build_uploads gathers the documents of all files into a single payload. Both read
 * the site's sync state before any file, so a bad sync state is reported even when a file is also
 * bad. Characters are read with their documents left to the caller and are built one at a time
 * from the entry pointer.
 */
#include "sources/guild/guild_source.hpp"

#include "sources/guild/guild_document.hpp"
#include "sources/guild/guild_file.hpp"
#include "sources/guild/guild_payload.hpp"
#include "sources/guild/guild_sync_state.hpp"
#include "sources/payload_text.hpp"

namespace brondal::sources::guild {

namespace {

constexpr std::string_view PROFESSION_UPDATE = "profession update";

// The site already holds this character's current documents.
bool site_is_current(const SyncState& state, const GuildCharacter& character) {
    auto site = state.characters.find(character.guid);
    // A site entry with no update time, or an older one, counts as stale. For example, a site time
    // of 199 against a local 200 means the character is sent.
    return site != state.characters.end() && site->second.updated &&
           *site->second.updated >= character.updated;
}

// Moves the strings out of character, so the character must not be used afterwards. knownToSite
// only asks whether the site has any entry; new_count is 1 exactly when the character would be
// sent.
CharacterStatus guild_character_status(const SyncState& state, GuildCharacter& character) {
    bool known = state.characters.contains(character.guid);
    std::uint64_t new_count = site_is_current(state, character) ? 0 : 1;
    return CharacterStatus{
        .guid = std::move(character.guid),
        .name = std::move(character.name),
        .realm = std::move(character.realm),
        .game = std::move(character.game),
        .knownToSite = known,
        .counts = {{.label = std::string(PROFESSION_UPDATE), .total = 1, .new_count = new_count}},
    };
}

}  // namespace

Expected<std::vector<CharacterStatus>, std::string> GuildSource::compare(
    const savedvars::SavedVariables& file, const nlohmann::json& sync_state) const {
    SyncState state = TRY(read_guild_sync_state(sync_state));
    std::vector<GuildCharacter> characters = TRY(read_guild_file(file, GuildDocuments::LeftToCaller));
    std::vector<CharacterStatus> statuses;
    statuses.reserve(characters.size());
    for (GuildCharacter& character : characters) {
        // Every character read gets its document, also when it is only compared; one at a time.
        const nlohmann::json document = guild_character_data(*character.entry, character.updated);
        statuses.push_back(guild_character_status(state, character));
    }
    return statuses;
}

Expected<UploadBatch, std::string> GuildSource::build_uploads(
    std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
    const UploadContext& context) const {
    SyncState state = TRY(read_guild_sync_state(sync_state));
    // Each document is written to text as soon as it is built, so only one is ever held as JSON.
    std::vector<std::string> documents;
    for (const savedvars::SavedVariables* file : files) {
        std::vector<GuildCharacter> characters = TRY(read_guild_file(*file, GuildDocuments::LeftToCaller));
        for (GuildCharacter& character : characters) {
            // Excluded or current characters are skipped. A file error returned through TRY
            // abandons the whole batch, even after earlier files were read.
            if (context.excluded.contains(character.guid) || site_is_current(state, character)) continue;
            documents.push_back(payload_text(guild_character_data(*character.entry, character.updated)));
        }
    }
    UploadBatch batch;
    batch.characters = documents.size();
    // The count is set even when it is zero, and no payload is made for an empty batch.
    batch.counts[std::string(PROFESSION_UPDATE)] = documents.size();
    if (!documents.empty()) batch.payloads.push_back(guild_payload_text(documents, context, files));
    return batch;
}

}  // namespace brondal::sources::guild
