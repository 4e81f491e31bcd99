/*
 * Builds the guild part of a character document from the entry's guild table: fixed text fields,
 * the rank index, the edit flag and an optional roster. Roster members are not sent as names but
 * as SHA-256 hex digests of a fixed build-time prefix followed by the member text.
 */
#include <array>

#include "common/ascii.hpp"
#include "common/crypto.hpp"
#include "sources/guild/guild_document.hpp"
#include "sources/guild/lua_values.hpp"

namespace brondal::sources::guild {

namespace {

using savedvars::Table;
using savedvars::Value;

// The site hashes roster members the same way, so this text is fixed per build.
constexpr std::string_view ROSTER_HASH_PREFIX = BRONDAL_ROSTER_HASH_PREFIX;
// The prefix length and its trailing colon are checked at compile time, so a wrong build setting
// stops the build.
static_assert(ROSTER_HASH_PREFIX.size() == 21 && ROSTER_HASH_PREFIX.back() == ':');

constexpr std::array<std::string_view, 4> GUILD_TEXT_KEYS{"code", "name", "rank", "realm"};

nlohmann::json roster_to_json(const Table* roster) {
    if (roster == nullptr) return nullptr;
    const Table* members = table_of(roster->get("members"));
    auto sequence = members ? members->sequence() : std::nullopt;
    auto t = roster->get_integer("t");
    // No roster object is sent unless members forms a sequence and t is an integer; either gap
    // yields null.
    if (!sequence || !t) return nullptr;
    return {{"hashes", roster_hashes(*sequence)}, {"t", *t}};
}

}  // namespace

std::string roster_member_hash(std::string_view member) {
    std::string text;
    text.reserve(ROSTER_HASH_PREFIX.size() + member.size());
    text.append(ROSTER_HASH_PREFIX).append(member);
    std::string hex;
    hex.reserve(SHA256_BYTES * 2);
    for (unsigned char byte : sha256(text)) {
        // Each digest byte becomes two lower-case characters, high nibble first.
        hex += LOWER_HEX_DIGITS[byte >> 4];
        hex += LOWER_HEX_DIGITS[byte & 0x0F];
    }
    return hex;
}

std::vector<std::string> roster_hashes(const std::vector<const Value*>& members) {
    std::vector<std::string> hashes;
    hashes.reserve(members.size());
    for (const Value* member : members) {
        // Non-string members are skipped; order and duplicates are kept.
        if (member->is_string()) hashes.push_back(roster_member_hash(member->as_string()));
    }
    return hashes;
}

nlohmann::json guild_info_to_json(const Table* guild) {
    if (guild == nullptr) return nullptr;
    auto result = nlohmann::json::object();
    const Value* can_edit = guild->get("canEditInfo");
    // Anything other than a boolean true gives false, including a missing key or a non-boolean
    // value.
    result["canEditInfo"] = can_edit != nullptr && can_edit->is_bool() && can_edit->as_bool();
    for (std::string_view key : GUILD_TEXT_KEYS) {
        auto text = guild->get_string(key);
        // Every text key appears in the result, as null when it is absent or not a string.
        result[std::string(key)] = text ? nlohmann::json(std::move(*text)) : nlohmann::json(nullptr);
    }
    auto rank_index = guild->get_integer("rankIndex");
    result["rankIndex"] = rank_index ? nlohmann::json(*rank_index) : nlohmann::json(nullptr);
    result["roster"] = roster_to_json(table_of(guild->get("roster")));
    return result;
}

}  // namespace brondal::sources::guild
