#include "sources/guild/guild_payload.hpp"

#include "sources/guild/guild_file.hpp"
#include "sources/guild/lua_values.hpp"

namespace brondal::sources::guild {

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json first_addon_version(std::span<const savedvars::SavedVariables* const> files) {
    for (const savedvars::SavedVariables* file : files) {
        const savedvars::Table* root = table_of(file->global(GUILD_TABLE));
        if (root == nullptr) continue;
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

}  // namespace brondal::sources::guild
