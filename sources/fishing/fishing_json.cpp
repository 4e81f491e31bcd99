/*
 * Converts the fishing records into nlohmann::json for the upload payload. Optional members follow
 * one of two conventions: value_or_null writes the key with null, and put_present leaves the key
 * out. Nested records call each other's to_json, and the two free array helpers serialize catch
 * and character lists in vector order. Because nlohmann::json objects are ordered maps, the dumped
 * keys come out sorted regardless of insertion order.
 */
#include "sources/fishing/fishing_records.hpp"

namespace brondal::sources::fishing {

namespace {

template <typename T>
nlohmann::json value_or_null(const std::optional<T>& value) {
    // An absent value still produces its key, with null, unlike put_present.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Absent fields leave their key out rather than writing null.
template <typename T>
void put_present(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// Always returns an object, so an empty map serializes as {} rather than null.
nlohmann::json count_map_to_json(const CountMap& counts) {
    auto object = nlohmann::json::object();
    for (const auto& [key, count] : counts)
        object[key] = count;
    return object;
}

}  // namespace

nlohmann::json AddonInfo::to_json() const {
    // A missing addon version is written as null.
    return {{"schema", schema}, {"version", value_or_null(version)}};
}

nlohmann::json GameVersion::to_json() const {
    // interface is always present and project may be null, while version and build are omitted
    // when absent; a GameVersion exists only when interface was read.
    nlohmann::json object = {{"interface", interface}, {"project", value_or_null(project)}};
    put_present(object, "version", version);
    put_present(object, "build", build);
    return object;
}

nlohmann::json Catch::to_json() const {
    // The five required fields are always written; every optional field is left out when absent.
    nlohmann::json object = {
        {"id", id}, {"time", time}, {"itemID", itemID}, {"quantity", quantity}, {"mapID", mapID}};
    put_present(object, "sourceID", sourceID);
    put_present(object, "pool", pool);
    put_present(object, "instanceID", instanceID);
    put_present(object, "subzone", subzone);
    put_present(object, "x", x);
    put_present(object, "y", y);
    put_present(object, "zoneMapID", zoneMapID);
    put_present(object, "zoneX", zoneX);
    put_present(object, "zoneY", zoneY);
    put_present(object, "facing", facing);
    put_present(object, "bobberX", bobberX);
    put_present(object, "bobberY", bobberY);
    put_present(object, "skill", skill);
    put_present(object, "skillMod", skillMod);
    put_present(object, "hour", hour);
    return object;
}

nlohmann::json LuresApplied::to_json() const {
    return {{"byLure", count_map_to_json(byLure)}, {"total", total}};
}

nlohmann::json FishingCharacter::to_json() const {
    nlohmann::json object = {
        {"guid", guid},
        {"name", name},
        {"realm", realm},
        {"region", value_or_null(region)},
        {"casts", value_or_null(casts)},
        {"castsSince", value_or_null(castsSince)},
        {"nextCatchID", nextCatchID},
        {"catches", catches_to_json(catches)},
        {"achievements", count_map_to_json(achievements)},
        {"gearCollected", count_map_to_json(gearCollected)},
        {"secrets", count_map_to_json(secrets)},
        {"quests", count_map_to_json(quests)},
        {"luresApplied", luresApplied.to_json()},
    };
    // fullName and game are left out when absent, whereas region, casts and castsSince are written
    // as null.
    put_present(object, "fullName", fullName);
    if (game) object["game"] = game->to_json();
    return object;
}

// installID and gameFolder are written as null when unset.
nlohmann::json FishingPayload::to_json() const {
    return {
        {"payloadVersion", payloadVersion},
        {"client", client.to_json()},
        {"addon", addon.to_json()},
        {"installID", value_or_null(installID)},
        {"gameFolder", value_or_null(gameFolder)},
        {"characters", fishing_characters_to_json(characters)},
    };
}

nlohmann::json catches_to_json(const std::vector<Catch>& catches) {
    auto array = nlohmann::json::array();
    for (const Catch& item : catches)
        array.push_back(item.to_json());
    return array;
}

nlohmann::json fishing_characters_to_json(const std::vector<FishingCharacter>& characters) {
    auto array = nlohmann::json::array();
    for (const FishingCharacter& character : characters)
        array.push_back(character.to_json());
    return array;
}

}  // namespace brondal::sources::fishing
