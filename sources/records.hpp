#pragma once

// The records that every data source shares with the uploader core.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brondal::sources {

inline constexpr std::uint64_t MAX_PAYLOAD_BYTES = 8388608;

// One line of a character's counts. `new` is a C++ keyword, so that field is `new_count`; its JSON key
// stays "new".
struct SourceCount {
    std::string label;
    std::uint64_t total = 0;
    std::uint64_t new_count = 0;

    friend bool operator==(const SourceCount&, const SourceCount&) = default;
};

// One character of a file as compared with the site.
struct CharacterStatus {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    bool knownToSite = false;
    std::vector<SourceCount> counts;

    // Known to the site and nothing new in any count: nothing to send.
    bool is_up_to_date() const;

    friend bool operator==(const CharacterStatus&, const CharacterStatus&) = default;
};

// How the site knows this client: a version of its own, which stays apart from the product's.
inline constexpr std::string_view CLIENT_APP = "brondal-uploader";
inline constexpr std::string_view CLIENT_VERSION = "0.1.0";

struct ClientInfo {
    std::string app{CLIENT_APP};
    std::string appVersion{CLIENT_VERSION};

    nlohmann::json to_json() const;
};

// A combat log found beside the files of an upload, with its last write in whole seconds since 1970 (none
// when the system could not tell).
struct CombatLogFile {
    std::filesystem::path path;
    std::optional<std::int64_t> modified;

    friend bool operator==(const CombatLogFile&, const CombatLogFile&) = default;
};

// What the upload run hands a source's build for one account's files; the source only reads it.
struct UploadContext {
    ClientInfo client;
    std::optional<std::string> timezone;
    std::optional<std::string> gameFolder;
    std::optional<std::string> installID;
    // GUIDs the user excluded from this source, without the source prefix.
    std::set<std::string> excluded;
    std::vector<CombatLogFile> combat_logs;
    std::uint64_t payload_limit = MAX_PAYLOAD_BYTES;
};

// The result of one build: the upload bodies in posting order (compact JSON texts, as `payload_text`
// writes them: a body of many characters is much smaller as text than as a JSON value), the characters
// they carry, and the items sent per label.
struct UploadBatch {
    std::vector<std::string> payloads;
    std::uint64_t characters = 0;
    std::map<std::string, std::uint64_t> counts;
};

}  // namespace brondal::sources
