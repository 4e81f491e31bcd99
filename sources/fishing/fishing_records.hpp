/*
 * Holds one fishing file's values in typed form, ready for upload. A FishingPayload owns the
 * client and addon info and a list of FishingCharacter. Each character owns its catches, its count
 * maps and its lure counts. Every struct writes itself with to_json, and the two free functions
 * write whole lists.
 */
#pragma once

// The in-memory form of one fishing file as it is uploaded, and its JSON writers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/records.hpp"

namespace brondal::sources::fishing {

// Ordered by key bytes.
using CountMap = std::map<std::string, std::int64_t>;

struct AddonInfo {
    std::int64_t schema = 0;
    std::optional<std::string> version;

    nlohmann::json to_json() const;
};

// game_flavor reads interface and project. project stays optional so that, when it is missing, the
// flavor falls back to the interface range there.
struct GameVersion {
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::int64_t interface = 0;
    std::optional<std::int64_t> project;

    nlohmann::json to_json() const;
};

// In the upload the tests expect, unset optional catch fields are left out of the catch object,
// while unset character fields such as region are written as null.
struct Catch {
    std::int64_t id = 0;
    std::int64_t time = 0;
    std::int64_t itemID = 0;
    std::int64_t quantity = 0;
    std::int64_t mapID = 0;
    std::optional<std::int64_t> sourceID;
    std::optional<std::string> pool;
    std::optional<std::int64_t> instanceID;
    std::optional<std::string> subzone;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::int64_t> zoneMapID;
    std::optional<double> zoneX;
    std::optional<double> zoneY;
    std::optional<double> facing;
    std::optional<double> bobberX;
    std::optional<double> bobberY;
    std::optional<std::int64_t> skill;
    std::optional<std::int64_t> skillMod;
    std::optional<std::int64_t> hour;

    nlohmann::json to_json() const;
};

struct LuresApplied {
    std::int64_t total = 0;
    CountMap byLure;

    nlohmann::json to_json() const;
};

struct FishingCharacter {
    std::string guid;
    std::string name;
    std::optional<std::string> fullName;
    std::optional<GameVersion> game;
    std::string realm;
    std::optional<std::int64_t> region;
    std::optional<std::int64_t> casts;
    std::optional<std::int64_t> castsSince;
    std::int64_t nextCatchID = 0;
    // When a character is built for upload, only catches whose id lies above the site's threshold
    // are kept here, so a character with nothing new is sent with an empty list.
    std::vector<Catch> catches;
    CountMap achievements;
    CountMap gearCollected;
    CountMap secrets;
    CountMap quests;
    LuresApplied luresApplied;

    nlohmann::json to_json() const;
};

struct FishingPayload {
    std::uint32_t payloadVersion = 1;
    ClientInfo client;
    AddonInfo addon;
    std::optional<std::string> installID;
    std::optional<std::string> gameFolder;
    std::vector<FishingCharacter> characters;

    nlohmann::json to_json() const;
};

nlohmann::json catches_to_json(const std::vector<Catch>& catches);
nlohmann::json fishing_characters_to_json(const std::vector<FishingCharacter>& characters);

}  // namespace brondal::sources::fishing
