/*
 * Checks read_fishing_sync_state on JSON bodies. Accepted bodies are compared with the expected
 * SyncMap, and refused ones with the user's full sentence, which wraps each description in a fixed
 * prefix and suffix.
 */
#include "sources/fishing/fishing_sync_state.hpp"

#include <gtest/gtest.h>

namespace brondal::sources::fishing {
namespace {

TEST(ReadFishingSyncState, ReadsObjectsAndArrayForms) {
    struct Case {
        const char* body;
        SyncMap expected;
    };
    // The cases cover a null body, which is empty; extra keys at both levels, which are ignored;
    // the largest u64, which is accepted; and the array form, where a top-level one-element array
    // carries characters and each character's array carries lastCatchID.
    const Case cases[] = {
        {"null", {}},
        {R"({"characters": {}})", {}},
        {R"({"characters": {"a": {"lastCatchID": 0, "x": 1}, "b": {"lastCatchID": 18446744073709551615}}, "y": 2})",
         {{"a", 0}, {"b", UINT64_MAX}}},
        {R"([{"a": [7]}])", {{"a", 7}}},
    };
    for (const auto& c : cases) {
        auto state = read_fishing_sync_state(nlohmann::json::parse(c.body));
        ASSERT_TRUE(state) << c.body << ": " << state.error();
        EXPECT_EQ(state->characters, c.expected) << c.body;
    }
}

TEST(ReadFishingSyncState, RefusesBodiesOfAnotherShape) {
    struct Case {
        const char* body;
        const char* description;
    };
    // 18446744073709551616 is one above the u64 maximum. nlohmann parses it as a floating-point
    // number, so the description names a float.
    const Case cases[] = {
        {"{}", "missing field `characters`"},
        {R"({"other": {}})", "missing field `characters`"},
        {"true", "invalid type: boolean `true`, expected struct SyncState"},
        {"[]", "invalid length 0, expected struct SyncState with 1 element"},
        {R"({"characters": 1})", "invalid type: integer `1`, expected a map"},
        {R"({"characters": {"a": {}}})", "missing field `lastCatchID`"},
        {R"({"characters": {"a": []}})", "invalid length 0, expected struct CharacterSync with 1 element"},
        {R"({"characters": {"a": [1, 2]}})", "invalid length 2, expected fewer elements in array"},
        {R"({"characters": {"a": {"lastCatchID": null}}})", "invalid type: null, expected u64"},
        {R"({"characters": {"a": {"lastCatchID": -1}}})", "invalid value: integer `-1`, expected u64"},
        {R"({"characters": {"a": {"lastCatchID": 1.5}}})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"characters": {"a": {"lastCatchID": 18446744073709551616}}})",
         "invalid type: floating point `18446744073709551616.0`, expected u64"},
    };
    for (const auto& c : cases) {
        auto state = read_fishing_sync_state(nlohmann::json::parse(c.body));
        ASSERT_FALSE(state) << c.body;
        EXPECT_EQ(state.error(), std::string("The site's sync state couldn't be read (") + c.description +
                                     "). Update the uploader.")
            << c.body;
    }
}

}  // namespace
}  // namespace brondal::sources::fishing
