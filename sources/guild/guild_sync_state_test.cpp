/*
 * Checks read_guild_sync_state against JSON bodies. Accepted bodies are compared with the update
 * time expected for each GUID, and refused bodies with the exact sentence the user sees.
 */
#include "sources/guild/guild_sync_state.hpp"

#include <gtest/gtest.h>

namespace brondal::sources::guild {
namespace {

TEST(ReadGuildSyncState, ReadsObjectsAndArrayForms) {
    struct Case {
        const char* body;
        std::map<std::string, std::optional<std::int64_t>> expected;
    };
    // The cases cover null as an empty state, extra members that are passed over, both ends of the
    // i64 range, and the array form. In that form the body and each character are positional
    // arrays: characters come first and updated comes first.
    const Case cases[] = {
        {"null", {}},
        {R"({"characters": {}})", {}},
        {R"({"characters": {"a": {"updated": 5}, "b": {"updated": null}, "c": {}}, "other": 1})",
         {{"a", 5}, {"b", std::nullopt}, {"c", std::nullopt}}},
        {R"({"characters": {"a": {"updated": -9223372036854775808, "x": "y"}, "b": {"updated": 9223372036854775807}}})",
         {{"a", INT64_MIN}, {"b", INT64_MAX}}},
        {R"([{"a": [7], "b": []}])", {{"a", 7}, {"b", std::nullopt}}},
    };
    for (const auto& c : cases) {
        auto state = read_guild_sync_state(nlohmann::json::parse(c.body));
        ASSERT_TRUE(state) << c.body << ": " << state.error();
        // The state is flattened to GUID and time so that EXPECT_EQ can compare plain maps, since
        // CharacterSync has no operator==.
        std::map<std::string, std::optional<std::int64_t>> read;
        for (const auto& [guid, sync] : state->characters)
            read[guid] = sync.updated;
        EXPECT_EQ(read, c.expected) << c.body;
    }
}

TEST(ReadGuildSyncState, RefusesBodiesOfAnotherShape) {
    struct Case {
        const char* body;
        const char* description;
    };
    // One more than INT64_MAX is refused as an invalid value rather than a wrong type. Arrays
    // longer than a record's fields are refused for their length.
    const Case cases[] = {
        {"{}", "missing field `characters`"},
        {"[]", "invalid length 0, expected struct SyncState with 1 element"},
        {R"([{}, {}])", "invalid length 2, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct SyncState"},
        {R"({"characters": []})", "invalid type: sequence, expected a map"},
        {R"({"characters": {"a": 5}})", "invalid type: integer `5`, expected struct CharacterSync"},
        {R"({"characters": {"a": [1, 2]}})", "invalid length 2, expected fewer elements in array"},
        {R"({"characters": {"a": {"updated": 1.5}}})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"characters": {"a": {"updated": "5"}}})", "invalid type: string \"5\", expected i64"},
        {R"({"characters": {"a": {"updated": 9223372036854775808}}})",
         "invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const auto& c : cases) {
        auto state = read_guild_sync_state(nlohmann::json::parse(c.body));
        ASSERT_FALSE(state) << c.body;
        // Every refusal wraps the reader's description in the same sentence, which names the guild
        // sync state and asks for an uploader update.
        EXPECT_EQ(state.error(), std::string("The site's guild sync state couldn't be read (") +
                                     c.description + "). Update the uploader.")
            << c.body;
    }
}

}  // namespace
}  // namespace brondal::sources::guild
