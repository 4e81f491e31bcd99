/*
 * Checks install-identifier parsing against a table of save-file texts, and checks that
 * `build_source_uploads` passes every value it is given into the context. It does this with a
 * source that records what it sees and can be made to fail. It also checks that a time-zone name
 * holding bytes that are not UTF-8 comes back repaired. TZ is set through the environment and
 * unset at the end of each test that sets it.
 */
#include "core/upload/upload_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/testing/fake_source.hpp"
#include "savedvars/parser.hpp"

namespace brondal::core {
namespace {

// 32 lower-case hexadecimal digits, the one form `read_install_id` accepts.
const std::string ID = "0123456789abcdef0123456789abcdef";

std::optional<std::string> install_id_of(const std::string& text) {
    auto parsed = savedvars::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? read_install_id(*parsed) : std::nullopt;
}

// The cases cover the accepted form and each way it can be refused. They include an upper-case
// digit, 31 and 33 digits, a leading space, a number, a nested table, a non-table global and
// another global. The last two cases show that only the last assignment of `BrondalCoreDB` counts:
// a valid later one wins, and a later empty one erases an earlier valid id.
TEST(ReadInstallId, TakesOnly32LowerCaseHexDigitsOfTheLastAssignment) {
    struct Case {
        std::string text;
        std::optional<std::string> id;
    };
    std::string upper = ID;
    // Replaces one lower-case letter of ID with its upper-case form, which is still a hex digit
    // but is refused.
    upper[10] = 'A';
    const std::vector<Case> cases = {
        {"BrondalCoreDB = { installID = \"" + ID + "\" }", ID},
        {"BrondalCoreDB = { installID = \"" + upper + "\" }", std::nullopt},
        {"BrondalCoreDB = { installID = \"" + ID.substr(1) + "\" }", std::nullopt},
        {"BrondalCoreDB = { installID = \"" + ID + "0\" }", std::nullopt},
        {"BrondalCoreDB = { installID = \" " + ID.substr(1) + "\" }", std::nullopt},
        {"BrondalCoreDB = { installID = 12345 }", std::nullopt},
        {"BrondalCoreDB = { inner = { installID = \"" + ID + "\" } }", std::nullopt},
        {"BrondalCoreDB = \"" + ID + "\"", std::nullopt},
        {"BrondalCoreDB = 7", std::nullopt},
        {"Other = { installID = \"" + ID + "\" }", std::nullopt},
        {"BrondalCoreDB = { installID = \"" + upper + "\" }\nBrondalCoreDB = { installID = \"" + ID + "\" }",
         ID},
        {"BrondalCoreDB = { installID = \"" + ID + "\" }\nBrondalCoreDB = {}", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(install_id_of(c.text), c.id) << c.text;
}

// Keeps the context it was given and answers with `error` when set.
class RecordingSource final : public testing::NamedSource {
  public:
    // Builds the fake source with the id "stats", the title "Stats" and the file name
    // `Brondal_Stats.lua`.
    RecordingSource() : NamedSource("stats", "Stats", "Brondal_Stats.lua", false) {}

    Expected<std::vector<sources::CharacterStatus>, std::string> compare(
        const savedvars::SavedVariables&, const nlohmann::json&) const override {
        return std::vector<sources::CharacterStatus>{};
    }
    Expected<sources::UploadBatch, std::string> build_uploads(
        std::span<const savedvars::SavedVariables* const> files, const nlohmann::json& sync_state,
        const sources::UploadContext& context) const override {
        // `build_uploads` is const, so these members are mutable to let the test read back what
        // the source was handed.
        seen_files = files.size();
        seen_sync_state = sync_state;
        seen = context;
        if (error) return Unexpected(*error);
        // The batch holds one payload, reports 2 characters and has one count label, so the test
        // can see that the batch is passed through unchanged.
        return sources::UploadBatch{{R"({"a":1})"}, 2, {{"session", 3}}};
    }

    std::optional<std::string> error;
    mutable size_t seen_files = 0;
    mutable nlohmann::json seen_sync_state;
    mutable sources::UploadContext seen;
};

// The same parsed file is passed twice. Two pointers reach the source, which shows that nothing
// collapses duplicates on the way.
TEST(BuildSourceUploads, FillsTheContextAndPassesTheBatchOrTheSourcesText) {
    setenv("TZ", "Europe/Berlin", 1);
    RecordingSource source;
    auto file = savedvars::parse("X = 1");
    ASSERT_TRUE(file.has_value());
    const savedvars::SavedVariables* files[] = {&*file, &*file};
    const std::set<std::string> excluded = {"Player-1-00000001"};
    const std::vector<sources::CombatLogFile> logs = {{"/logs/WoWCombatLog.txt", 1700000000}};

    auto batch = build_source_uploads(source, files, nlohmann::json{{"characters", {}}}, "_retail_", ID,
                                      excluded, logs);
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->characters, 2u);
    EXPECT_EQ(source.seen_files, 2u);
    EXPECT_EQ(source.seen_sync_state, (nlohmann::json{{"characters", {}}}));
    EXPECT_EQ(source.seen.client.app, "brondal-uploader");
    EXPECT_EQ(source.seen.client.appVersion, "0.1.0");
    EXPECT_EQ(source.seen.timezone, "Europe/Berlin");
    EXPECT_EQ(source.seen.gameFolder, "_retail_");
    EXPECT_EQ(source.seen.installID, ID);
    EXPECT_EQ(source.seen.excluded, excluded);
    EXPECT_EQ(source.seen.combat_logs, logs);
    // This pins the limit that `build_source_uploads` always sets.
    EXPECT_EQ(source.seen.payload_limit, 8388608u);

    source.error = "Brondal_Stats has data version 9; this uploader reads version 1.";
    // The second call passes a null sync state and no install id. The source's text comes back
    // word for word as `Kind::Other`, and the context the source saw has no id.
    auto failed = build_source_uploads(source, files, nullptr, "_retail_", std::nullopt, excluded, logs);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), SyncError::Kind::Other);
    EXPECT_EQ(failed.error().to_text(), *source.error);
    EXPECT_EQ(source.seen.installID, std::nullopt);
    unsetenv("TZ");
}

// The invalid byte is replaced rather than dropped, and the valid part of the name is kept.
TEST(LocalTimeZone, ReplacesBytesThatAreNotUtf8) {
    setenv("TZ", "Europe/\xff", 1);
    EXPECT_EQ(local_time_zone(), "Europe/\xEF\xBF\xBD");
    unsetenv("TZ");
}

}  // namespace
}  // namespace brondal::core
