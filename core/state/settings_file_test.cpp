/*
 * Checks the settings file's text format from both sides: a table of texts, each paired with the
 * Settings it must load or with none when the whole file is refused, then writes compared byte for
 * byte with a golden file and with built strings. Each write test also reads its own output back,
 * so the reader and writer are held to the same format. Upload times are the hard part: they are
 * keyed by path, ordered as paths, and must stay within unsigned 64 bits.
 */
#include "core/state/settings_file.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"

namespace brondal::core {
namespace {

// Starts from the default Settings and applies `change`, so each case names only the fields it
// moves away from the defaults; the case lambdas capture nothing and so convert to this function
// pointer.
Settings with(void (*change)(Settings&)) {
    Settings settings;
    change(settings);
    return settings;
}

struct LoadCase {
    const char* name;
    std::string text;
    std::optional<Settings> expected;  // none: the file is refused as a whole
};

const LoadCase LOAD_CASES[] = {
    {"empty file", "", std::nullopt},
    {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
    {"empty object", "{}", Settings{}},
    {"white space around", " \t\r\n{}\n ", Settings{}},
    {"trailing characters", "{} x", std::nullopt},
    {"invalid UTF-8", "{\"serverUrl\": \"\xff\"}", std::nullopt},
    {"boolean as a string", R"({"autoUpload": "true"})", std::nullopt},
    {"null for a string", R"({"serverUrl": null})", std::nullopt},
    {"repeated known key", R"({"serverUrl": "a", "serverUrl": "a"})", std::nullopt},
    {"known keys beside an unknown one",
     R"({"future": {"x": [1, {"y": null}], "x": 2}, "autoUpload": true, "serverUrl": "https://s"})",
     with([](Settings& s) {
         // The unknown "future" key is skipped whole, even with its repeated "x", yet the next
         // case shows its value must still be well-formed JSON.
         s.autoUpload = true;
         s.serverUrl = "https://s";
     })},
    {"malformed unknown value", R"({"future": [1,], "autoUpload": true})", std::nullopt},
    {"key matched case-sensitively", R"({"AutoUpload": 1})", Settings{}},
    {"folders keep order and repeats", R"({"extraFolders": ["/b", "/a", "/b"]})", with([](Settings& s) {
         s.extraFolders = {"/b", "/a", "/b"};
     })},
    {"folder that is not a string", R"({"extraFolders": ["/a", null]})", std::nullopt},
    {"exclusions sorted, repeats dropped", R"({"excludedCharacters": ["stats:B", "stats:A", "stats:A"]})",
     with([](Settings& s) {
         // Three strings in, two out: the exclusions compare as a sorted set without repeats.
         s.excludedCharacters = {"stats:A", "stats:B"};
     })},
    {"exclusion that is not a string", R"({"excludedCharacters": [1]})", std::nullopt},
    {"upload times at both ends", R"({"lastUploaded": {"/a": 0, "/b": 18446744073709551615}})",
     with([](Settings& s) {
         // 18446744073709551615 is UINT64_MAX, the largest time accepted; the next case, one above
         // it, is refused.
         s.lastUploaded = {{std::filesystem::path("/a"), 0}, {std::filesystem::path("/b"), UINT64_MAX}};
     })},
    {"upload time above 64 bits", R"({"lastUploaded": {"/a": 18446744073709551616}})", std::nullopt},
    {"upload time with a fraction", R"({"lastUploaded": {"/a": 1.5}})", std::nullopt},
    {"negative upload time", R"({"lastUploaded": {"/a": -1}})", std::nullopt},
    {"upload time with an exponent", R"({"lastUploaded": {"/a": 1e3}})", std::nullopt},
    {"equal paths are one entry, the later wins", R"({"lastUploaded": {"/g/a/b": 1, "/g/a//b/": 2}})",
     with([](Settings& s) {
         // PathKey treats both spellings as one key, so the map holds a single entry and the later
         // value 2 replaces 1.
         s.lastUploaded = {{std::filesystem::path("/g/a/b"), 2}};
     })},
    {"array form, trailing fields defaulted", R"(["https://s", ["/g"], true])", with([](Settings& s) {
         // The array form fills fields by position in the order serverUrl, extraFolders,
         // autoUpload and so on, and missing trailing elements keep their defaults; a seventh
         // element is refused because there are six fields.
         s.serverUrl = "https://s";
         s.extraFolders = {"/g"};
         s.autoUpload = true;
     })},
    {"empty array form", "[]", Settings{}},
    {"array form with a wrong type", R"(["https://s", "/g"])", std::nullopt},
    {"array form with a seventh element", R"(["s", [], false, [], {}, false, 1])", std::nullopt},
    {"neither object nor array", "\"https://s\"", std::nullopt},
    {"null", "null", std::nullopt},
};

TEST(ReadSettingsText, AcceptsOnlyTheWholeFormat) {
    for (const auto& c : LOAD_CASES) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE names the failing case, since all cases share this one assertion.
        EXPECT_EQ(read_settings_text(c.text), c.expected);
    }
}

// BRONDAL_CORE_TESTDATA is a directory the build supplies.
std::string golden() {
    return brondal::testing::read_file(std::filesystem::path(BRONDAL_CORE_TESTDATA) / "settings.json");
}

Settings golden_settings() {
    Settings settings;
    // The quotes, backslashes, repeated folder, tab and multi-byte UTF-8 exercise escaping and
    // order in the golden bytes.
    settings.serverUrl = "https://example.test/\"quoted\"";
    settings.extraFolders = {"/games/b", "C:\\Games\\World of Warcraft", "/games/b",
                             "/games/\xC3\x86sir\ttab"};
    settings.autoUpload = true;
    // Given unsorted, so the golden file shows the writer's sorted order.
    settings.excludedCharacters = {"stats:Player-1-3", "fishing:Player-1-2", "stats:Player-1-1"};
    // In path order "/g/a/x" comes before "/g/a-b", although "-" sorts before "/" as text.
    settings.lastUploaded = {{std::filesystem::path("/g/b"), 1700000000},
                             {std::filesystem::path("/g/a-b"), UINT64_MAX},
                             {std::filesystem::path("/g/a/x"), 0}};
    settings.trayNoticeShown = true;
    return settings;
}

TEST(WriteSettingsText, MatchesTheGoldenFileByteForByte) {
    const auto text = write_settings_text(golden_settings());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, golden());
    // Reading the golden text gives back the same settings, closing the round trip.
    EXPECT_EQ(read_settings_text(golden()), golden_settings());
}

TEST(WriteSettingsText, DefaultsHaveEmptyCollectionsAndNoFinalNewline) {
    // Empty collections come out as [] and {}, with two-space indentation and no newline after the
    // closing brace.
    EXPECT_EQ(*write_settings_text(Settings{}), "{\n  \"serverUrl\": \"" + std::string(DEFAULT_SERVER_URL) +
                                                    "\",\n  \"extraFolders\": [],\n  \"autoUpload\": false,\n"
                                                    "  \"excludedCharacters\": [],\n  \"lastUploaded\": {},\n"
                                                    "  \"trayNoticeShown\": false\n}");
}

// Many upload times come out each once, in path order, in the file's own layout.
TEST(WriteSettingsText, ManyUploadTimesKeepTheLayout) {
    Settings settings;
    std::string expected_times;
    // 5000 times two folders gives 10000 entries, interleaving the two prefixes that sort
    // differently as paths and as text.
    for (int i = 0; i < 5000; ++i) {
        // "/g/a/…" sorts before "/g/a-…" as paths and after it as text.
        for (const char* folder : {"/g/a-", "/g/a/"}) {
            const std::string path = folder + std::to_string(i);
            settings.lastUploaded[std::filesystem::path(path)] = static_cast<std::uint64_t>(i);
        }
    }
    // The expected text follows the map's own iteration order, which is path order, so the writer
    // must not sort the paths as text.
    for (const auto& [path, seconds] : settings.lastUploaded) {
        // The first entry opens on a new line with four spaces and the others add a comma; these
        // paths need no escaping.
        expected_times += (expected_times.empty() ? "\n    \"" : ",\n    \"") + path.path().string() +
                          "\": " + std::to_string(seconds);
    }
    const auto text = write_settings_text(settings);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n  \"serverUrl\": \"" + std::string(DEFAULT_SERVER_URL) +
                         "\",\n  \"extraFolders\": [],\n  \"autoUpload\": false,\n"
                         "  \"excludedCharacters\": [],\n  \"lastUploaded\": {" +
                         expected_times + "\n  },\n  \"trayNoticeShown\": false\n}");
    EXPECT_EQ(read_settings_text(*text), settings);
}

TEST(WriteSettingsText, PathsWithoutJsonFormAreLeftOutOrRefused) {
    Settings settings;
    // A lastUploaded path that is not valid UTF-8 is left out of the file rather than failing the
    // write, so only "/g/a.lua" reads back.
    settings.lastUploaded = {{std::filesystem::path("/g/\xff.lua"), 1},
                             {std::filesystem::path("/g/a.lua"), 2}};
    const auto text = write_settings_text(settings);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_settings_text(*text)->lastUploaded,
              (std::map<PathKey, std::uint64_t>{{std::filesystem::path("/g/a.lua"), 2}}));

    // The same byte in a folder text is refused instead, and the whole write returns this error.
    settings.extraFolders = {"/g/\xff"};
    const auto refused = write_settings_text(settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the settings hold text that is not valid UTF-8");
}

}  // namespace
}  // namespace brondal::core
