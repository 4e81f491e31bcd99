/*
 * Assembles one guild upload. guild_payload builds the full JSON object from the character
 * documents, the upload context and the addon version of the first file that has one.
 * guild_payload_text produces the same payload as text by splicing ready-made document texts into
 * that object's text.
 */
#include "sources/guild/guild_payload.hpp"

#include "sources/guild/guild_file.hpp"
#include "sources/guild/lua_values.hpp"
#include "sources/payload_text.hpp"

namespace brondal::sources::guild {

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json first_addon_version(std::span<const savedvars::SavedVariables* const> files) {
    for (const savedvars::SavedVariables* file : files) {
        const savedvars::Table* root = table_of(file->global(GUILD_TABLE));
        if (root == nullptr) continue;
        // The first file in the given order with a string addonVersion decides, even when that
        // string is empty. A file without the root table, or with a non-string version, is passed
        // over.
        if (auto version = root->get_string("addonVersion")) return std::move(*version);
    }
    return nullptr;
}

}  // namespace

nlohmann::json guild_payload(std::vector<nlohmann::json> documents, const UploadContext& context,
                             std::span<const savedvars::SavedVariables* const> files) {
    return {
        {"addonVersion", first_addon_version(files)},   {"characters", std::move(documents)},
        {"client", context.client.to_json()},           {"gameFolder", text_or_null(context.gameFolder)},
        {"installID", text_or_null(context.installID)}, {"payloadVersion", GUILD_PAYLOAD_VERSION},
        {"timezone", text_or_null(context.timezone)},
    };
}

std::string guild_payload_text(const std::vector<std::string>& documents, const UploadContext& context,
                               std::span<const savedvars::SavedVariables* const> files) {
    // The other members are written around an empty list, which the documents then fill.
    const TextAroundList around = text_around_list(guild_payload({}, context, files), "characters");
    // Reserves room for the frame, every document and one separator per document. That is one more
    // separator than the commas actually written, so the buffer never grows.
    std::size_t size = around.before.size() + around.after.size() + documents.size();
    for (const std::string& document : documents)
        size += document.size();
    std::string text;
    text.reserve(size);
    text += around.before;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // Commas go only between documents.
        if (i > 0) text += ',';
        text += documents[i];
    }
    text += around.after;
    return text;
}

}  // namespace brondal::sources::guild
