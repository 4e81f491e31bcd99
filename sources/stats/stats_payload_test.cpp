/*
 * Tests the stats payload build: packing against the limit, which members of a document are kept,
 * when a session has a combat-log window, capping and nulling of path points, log selection by
 * last-write time, and paths read from real log files in a temporary folder. The last test runs
 * the streaming build and the per-file comparison against a reference that builds whole documents,
 * on files covering each rule, and requires equal text and counts. Helpers build characters from
 * parsed text and read each payload back as the compact text of its documents.
 */
#include "sources/stats/stats_payload.hpp"

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"
#include "savedvars/parser.hpp"
#include "sources/payload_text.hpp"
#include "sources/stats/stats_source.hpp"
#include "sources/stats/testing/game_layout_stats.hpp"
#include "sources/stats/testing/parsed_stats.hpp"
#include "sources/stats/testing/whole_document_reference.hpp"

namespace brondal::sources::stats {
namespace {

using nlohmann::json;
using testing::ParsedCharacter;
using testing::ParsedValue;

StatsBuild build(std::span<const ParsedCharacter> parsed, const SyncState& state,
                 const UploadContext& context) {
    // build_stats_payloads takes a span of StatsCharacter, so each parsed character's
    // StatsCharacter is copied out first.
    std::vector<StatsCharacter> characters;
    for (const auto& each : parsed)
        characters.push_back(each.character);
    return build_stats_payloads(characters, state, context);
}

// The documents of each payload, each as its compact text.
std::vector<std::vector<std::string>> documents_of(const StatsBuild& build) {
    std::vector<std::vector<std::string>> payloads;
    for (const auto& payload : build.payloads) {
        auto& documents = payloads.emplace_back();
        // Each payload is parsed and every document re-serialized compact, so a document's length
        // can be checked apart from the wrapper around it.
        const auto parsed = json::parse(payload);
        for (const auto& document : parsed.at("characters"))
            documents.push_back(payload_text(document));
    }
    return payloads;
}

// A character whose document is written `bytes` long.
ParsedCharacter sized(const std::string& guid, std::size_t bytes) {
    // base is the length of this guid's document with an empty pad. Padding with bytes - base x's
    // makes it exactly bytes long, so bytes must be at least base.
    const std::size_t base =
        (R"({"character":{"guid":")" + guid + R"("},"pad":"","segments":[],"sessions":[]})").size();
    ParsedCharacter character(guid, "pad = '" + std::string(bytes - base, 'x') + "'");
    // Building the character alone confirms the padding arithmetic before the size is relied on.
    const auto alone = documents_of(build(std::span(&character, 1), SyncState{}, UploadContext{}));
    EXPECT_EQ(alone.at(0).at(0).size(), bytes);
    return character;
}

// How many documents each payload holds, for documents written `bytes` long.
std::vector<std::size_t> payload_sizes(const std::vector<std::size_t>& bytes, std::uint64_t limit) {
    std::vector<ParsedCharacter> characters;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        characters.push_back(sized(std::string(1, static_cast<char>('A' + i)), bytes[i]));
    UploadContext context;
    context.payload_limit = limit;
    std::vector<std::size_t> sizes;
    for (const auto& documents : documents_of(build(characters, SyncState{}, context)))
        sizes.push_back(documents.size());
    return sizes;
}

TEST(StatsPayload, PacksUpToTheLimit) {
    // 600, then 600 + 400 = 1000 is not over the limit; 1100 is, so the third document starts a
    // new payload.
    EXPECT_EQ(payload_sizes({600, 400, 100}, 1000), (std::vector<std::size_t>{2, 1}));
    // 600 + 401 = 1001 is one byte over, so they split.
    EXPECT_EQ(payload_sizes({600, 401}, 1000), (std::vector<std::size_t>{1, 1}));
    // A document over the limit still goes out, alone, as the first of its payload.
    EXPECT_EQ(payload_sizes({1500, 100}, 1000), (std::vector<std::size_t>{1, 1}));
    // The 1500-byte document can share with neither neighbour.
    EXPECT_EQ(payload_sizes({500, 1500, 500}, 1000), (std::vector<std::size_t>{1, 1, 1}));
    // No characters give no payload at all.
    EXPECT_TRUE(payload_sizes({}, 1000).empty());
}

TEST(StatsPayload, DocumentKeepsOnlyWhatIsNew) {
    // buffed must vanish and odd stay, its nested table written as an array. Of the two sessions,
    // only the one starting after lastSessionStart 10 survives.
    const ParsedCharacter c("G", R"(buffed = { a = 1 }, odd = { 1, { b = 2 } },
        sessions = { ["1"] = { startTime = 5 }, ["2"] = { startTime = 15 } })");
    SyncState state;
    state.characters["G"].lastSessionStart = 10;
    // The sessions keyed "1" and "2" come out as a JSON array, and segments appears as [] though
    // the table has none.
    EXPECT_EQ(
        documents_of(build(std::span(&c, 1), state, UploadContext{})),
        (std::vector<std::vector<std::string>>{
            {R"({"character":{"guid":"G"},"odd":[1,{"b":2}],"segments":[],"sessions":[{"startTime":15}]})"}}));
}

TEST(StatsPayload, SessionWindows) {
    struct Case {
        std::string_view session;
        bool has_window;
    };
    // A window needs combatLog to be the boolean true and whole start and end times; a start after
    // the end still counts. 1000.0 is a float, 1 isn't a boolean, and an end one past the largest
    // int64 isn't an integer, so each gives none, as do a list and a bare boolean.
    const Case cases[] = {
        {"{ combatLog = true, startTime = 1000, endTime = 2000 }", true},
        {"{ combatLog = true, startTime = 3000, endTime = 2000 }", true},
        {"{ combatLog = true, startTime = 1000 }", false},
        {"{ combatLog = true, startTime = 1000.0, endTime = 2000 }", false},
        {"{ combatLog = 1, startTime = 1000, endTime = 2000 }", false},
        {"{ combatLog = true, startTime = 1000, endTime = 9223372036854775808 }", false},
        {"{ true }", false},
        {"true", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_window(ParsedValue(c.session).value()).has_value(), c.has_window) << c.session;
}

TEST(StatsPayload, PointsInWindowAreCapped) {
    std::vector<PathPoint> points;
    // 25000 points, one per second from 0.
    for (std::int64_t t = 0; t < 25000; ++t)
        points.push_back({t, 1, 0.5, 0});
    const auto path = points_in_window(points, {0, 30000});
    // The window spans every point, yet the cap stops the path at 20000 points, ending at second
    // 19999.
    ASSERT_EQ(path.size(), MAX_POINTS_PER_SESSION);
    EXPECT_EQ(path.back().at(0), 19999);
    // Both ends of the window are inclusive; the zero pos2 dumps as 0.0 because it is a double.
    EXPECT_EQ(points_in_window(points, {100, 101}).dump(), "[[100,1,0.5,0.0],[101,1,0.5,0.0]]");
    // An infinite pos1 and a NaN pos2 must both come out as null.
    const PathPoint odd{5, 1, std::numeric_limits<double>::infinity(), std::nan("")};
    EXPECT_EQ(points_in_window(std::vector{odd}, {5, 5}).dump(), "[[5,1,null,null]]");
}

class StatsLogs : public ::testing::Test {
  protected:
    // A log with `text`, last written at `modified`.
    CombatLogFile write(const std::string& name, const std::string& text, std::int64_t modified) {
        // Writes the file in the fixture's temporary folder and pairs its path with the given
        // last-write time.
        return {temp_.write(name, text), modified};
    }

    // One position of `guid` at Unix second `time` in instance 777.
    static std::string point(std::string_view guid, std::int64_t time, int x) {
        // The expected paths below show x coming back as pos1 and 777 as the instance.
        return "1/1/1970 0:0:" + std::to_string(time) + "  SPELL_CAST_SUCCESS," + std::string(guid) +
               ",0000000000000000,Creature-0-1-777-5,1,1,1,1,1,1,1,1,1,1,1,0," + std::to_string(x) +
               ",0,70,x\n";
    }

    // Owns the temporary folder, so the written logs last as long as the test.
    brondal::testing::TempFolder temp_;
};

TEST(SelectCombatLogs, ByLastWriteTimeKeepingThoseWithoutOne) {
    const CombatLogFile early{"a.txt", 9939};
    const CombatLogFile edge{"b.txt", 9940};
    const CombatLogFile unknown{"missing.txt", std::nullopt};
    const CombatLogFile old{"c.txt", -5};
    // The earliest start 10000 less the 60-second slack is 9940: a.txt at 9939 is dropped, b.txt
    // at 9940 is kept, and the missing and negative times are kept. The input order is preserved.
    EXPECT_EQ(select_combat_logs(std::vector{early, edge, unknown, old}, 10000),
              (std::vector<std::filesystem::path>{"b.txt", "missing.txt", "c.txt"}));
    // Subtracting the slack from the lowest int64 overflows, so the lower bound falls back to that
    // lowest value and the log is kept.
    EXPECT_EQ(select_combat_logs(std::vector{early}, std::numeric_limits<std::int64_t>::min()).size(), 1u);
}

TEST_F(StatsLogs, AttachesPathsFromTwoLogsToNewSessions) {
    const std::string me = "Player-1-A";
    const auto newer = write("WoWCombatLog-2.txt", point(me, 2000, 20) + point(me, 2001, 30), 5000);
    const auto older = write("WoWCombatLog-1.txt", point(me, 999, 0) + point(me, 1000, 10), 1500);
    // Written at 939, before the earliest window start 1000 less 60, so its point at 1500 is never
    // read.
    const auto stale = write("WoWCombatLog-0.txt", point(me, 1500, 50), 939);
    UploadContext context;
    context.combat_logs = {newer, older, stale};

    // With lastSessionStart 10, the last session isn't new. The first two share the window 1000 to
    // 2000, and the second's own instancePath is replaced. The third's window, 5000 to 6000, holds
    // no point, so it keeps "kept". The fourth has no combatLog.
    const ParsedCharacter characters[] = {
        {me, R"(sessions = {
            { startTime = 1000, endTime = 2000, combatLog = true },
            { startTime = 1000, endTime = 2000, combatLog = true, instancePath = "kept" },
            { startTime = 5000, endTime = 6000, combatLog = true, instancePath = "kept" },
            { startTime = 1000, endTime = 2000 },
            { startTime = 10, endTime = 2000, combatLog = true } })"},
        {"Player-2-B", "sessions = { { startTime = 900 } }"},
    };
    SyncState state;
    state.characters["Player-1-A"].lastSessionStart = 10;

    const auto built = build(characters, state, context);
    ASSERT_EQ(built.payloads.size(), 1u);
    const auto documents = json::parse(built.payloads[0]).at("characters");
    const auto& sessions = documents.at(0).at("sessions");
    ASSERT_EQ(sessions.size(), 4u);  // the one at 10 is the site's already
    // Of the points in the two logs read, only 1000 and 2000 lie in the window; 999 and 2001 fall
    // outside.
    EXPECT_EQ(sessions[0].at("instancePath").dump(), "[[1000,777,10.0,0.0],[2000,777,20.0,0.0]]");
    EXPECT_EQ(sessions[1].at("instancePath"), sessions[0].at("instancePath"));
    EXPECT_EQ(sessions[2].at("instancePath"), "kept");
    EXPECT_FALSE(sessions[3].contains("instancePath"));
    // Player-2-B's session has no combatLog flag, so it gets no path.
    EXPECT_FALSE(documents.at(1).at("sessions").at(0).contains("instancePath"));
    // Four new sessions of the first character plus the one of the second.
    EXPECT_EQ(built.sessions, 5u);
    EXPECT_EQ(built.characters, 2u);
}

// A file whose table is written between the schema and the character.
std::string stats_file(std::string_view guid, std::string_view members) {
    // The character table is written last, after the given members.
    return "BrondalStatsCharDB = { schema = 2, " + std::string(members) + ", character = { guid = \"" +
           std::string(guid) + "\", firstName = \"Zed\", realm = \"R\", game = \"retail\" } }";
}

// The build and the comparison give what the whole documents give, on files that try every rule of the
// document: element order and selection, keys around the replaced lists, paths from the logs, packing.
TEST_F(StatsLogs, TextIsTheWholeDocumentsText) {
    const std::string me = "Player-1-A";
    const auto log =
        write("WoWCombatLog.txt", point(me, 1000, 10) + point(me, 1500, 15) + point(me, 2500, 25), 5000);
    // Sessions and segments keyed and valued in many forms: integer, string, negative, float and
    // boolean keys, float and string times, non-table elements, and the largest int64 as a time.
    const std::string odd_elements =
        "sessions = { [10] = { startTime = 50 }, [2] = { startTime = 5 }, x = { startTime = 5.0 }, [1] = 1, "
        "['1'] = { startTime = '7' }, [-3] = { startTime = -4 }, [0.5] = { 1, 2 }, [true] = {} }, "
        "segments = { { t1 = 9 }, { t1 = 11 }, { t1 = 10.0 }, { 10 }, {}, 'text', { t1 = 9223372036854775807 "
        "} }";
    const std::string keys_around =
        "buffed = { { nested = { 1, 2 } } }, segment = 1, seh = 'a', sessionsX = { 1 }, [5] = 'five', "
        "[1.5] = 'float', [false] = 'bool', note = 'q\\\"\\n\\1\\127caf\\195\\169', big = 1e300, neg = -0.0";
    const std::string windows =
        "sessions = { { startTime = 1000, endTime = 2000, combatLog = true, instancePath = 'replaced' }, "
        "{ startTime = 3000, endTime = 4000, combatLog = true, instancePath = 'kept' }, "
        "{ startTime = 1000, endTime = 2000, combatLog = 1 }, { startTime = 2400, endTime = 2600, combatLog "
        "= true, "
        "combatLogExtra = { 1 } }, { startTime = 5, endTime = 2000, combatLog = true } }";
    const std::vector<std::string> three = {stats_file(me, "pad = 'xx'"),
                                            stats_file("Player-2-B", "pad = 'yyyy'"),
                                            stats_file("Player-3-C", "extra = 1")};
    // Gives the length of a character's whole document from the reference, built with no sync
    // entry.
    const auto document_size = [](const std::string& text) {
        const auto file = savedvars::parse(text).value();
        return payload_text(
                   reference::whole_document_to_send(reference::read_whole_character(file).value(), nullptr))
            .size();
    };
    // A limit equal to the first two documents' sizes keeps them together, and one byte less
    // splits them, as the last two cases check.
    const std::uint64_t first_two = document_size(three[0]) + document_size(three[1]);
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string_view sync;
        // Cases that don't set a limit use MAX_PAYLOAD_BYTES.
        std::uint64_t limit = MAX_PAYLOAD_BYTES;
        std::set<std::string> excluded = {};
    };
    const Case cases[] = {
        {"the game's layout, all new", {sources::testing::GameLayoutStats::generate(64 << 10)}, "null"},
        {"the game's layout, half held",
         {sources::testing::GameLayoutStats::generate(64 << 10)},
         R"({"characters": {"Player-1329-0A1B2C3D": {"lastSessionStart": 1700400000, "lastSegmentEnd": 1700006000}}})"},
        {"elements of every kind, held up to 10",
         {stats_file(me, odd_elements)},
         R"({"characters": {"Player-1-A": {"lastSessionStart": 10, "lastSegmentEnd": 10}}})"},
        {"no lists, a list that is a number, an empty list",
         {stats_file(me, "extra = 1"), stats_file("Player-2-B", "sessions = 5, segments = {}")},
         "null"},
        {"keys that sort around the replaced lists", {stats_file(me, keys_around)}, "null"},
        {"paths from the log on new sessions with windows",
         {stats_file(me, windows)},
         R"({"characters": {"Player-1-A": {"lastSessionStart": 5}}})"},
        {"packed under a small limit, one excluded",
         {stats_file(me, odd_elements), stats_file("Player-2-B", keys_around),
          stats_file("Player-3-C", windows), stats_file("Player-4-D", "extra = 1")},
         "null",
         400,
         {"Player-2-B"}},
        {"two documents of exactly the limit", three, "null", first_two},
        {"two documents of one byte more than the limit", three, "null", first_two - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<savedvars::SavedVariables> parsed;
        for (const auto& text : c.files)
            parsed.push_back(savedvars::parse(text).value());
        std::vector<const savedvars::SavedVariables*> files;
        for (const auto& file : parsed)
            files.push_back(&file);
        const auto sync = json::parse(c.sync);
        UploadContext context;
        context.combat_logs = {log};
        context.payload_limit = c.limit;
        context.excluded = c.excluded;
        // A fixed install ID, so the payload wrapper carries the installID member in both builds.
        context.installID = "0123456789abcdef0123456789abcdef";

        // The streaming build and the reference whole-document build must agree byte for byte on
        // payloads, and on the character and element counts.
        const auto batch = StatsSource().build_uploads(files, sync, context);
        const auto whole = reference::build_whole_stats_uploads(files, sync, context);
        ASSERT_TRUE(batch.has_value() && whole.has_value());
        EXPECT_EQ(batch->payloads, whole->payloads);
        EXPECT_EQ(batch->characters, whole->characters);
        EXPECT_EQ(batch->counts, whole->counts);

        const auto state = read_stats_sync_state(sync).value();
        for (const auto* file : files) {
            // Each file's comparison must give one status whose total and new counts, for sessions
            // and then segments, equal the reference's counts against the same state.
            const auto statuses = StatsSource().compare(*file, sync).value();
            const auto counts =
                reference::count_new_whole(reference::read_whole_character(*file).value(), state);
            ASSERT_EQ(statuses.size(), 1u);
            std::vector<std::uint64_t> compared;
            for (const auto& count : statuses[0].counts)
                compared.insert(compared.end(), {count.total, count.new_count});
            EXPECT_EQ(compared, (std::vector<std::uint64_t>{counts.total_sessions, counts.new_sessions,
                                                            counts.total_segments, counts.new_segments}));
        }
    }
}

}  // namespace
}  // namespace brondal::sources::stats
