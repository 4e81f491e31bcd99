#include "sources/stats/stats_payload.hpp"

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"
#include "sources/payload_text.hpp"
#include "sources/stats/testing/whole_stats_file.hpp"

namespace brondal::sources::stats {
namespace {

using testing::build_stats_payloads;
using testing::character_to_send;
using testing::session_window;
using testing::StatsCharacter;

using nlohmann::json;

StatsCharacter character(std::string guid, json data) {
    data["character"] = {{"guid", guid}};
    return StatsCharacter{std::move(guid), "n", "r", "g", std::move(data)};
}

// A character whose document is exactly `bytes` long as written in a payload.
StatsCharacter sized(std::string guid, std::size_t bytes) {
    auto c = character(guid, json::object());
    const auto base =
        payload_text(character_to_send(c, nullptr)).size() + std::string_view(R"(,"pad":"")").size();
    c.data["pad"] = std::string(bytes - base, 'x');
    EXPECT_EQ(payload_text(character_to_send(c, nullptr)).size(), bytes);
    return c;
}

std::vector<std::size_t> payload_sizes(const std::vector<StatsCharacter>& characters, std::uint64_t limit) {
    UploadContext context;
    context.payload_limit = limit;
    const auto build = build_stats_payloads(characters, SyncState{}, context);
    std::vector<std::size_t> sizes;
    for (const auto& payload : build.payloads)
        sizes.push_back(payload.characters.size());
    return sizes;
}

TEST(StatsPayload, PacksUpToTheLimit) {
    EXPECT_EQ(payload_sizes({sized("A", 600), sized("B", 400), sized("C", 100)}, 1000),
              (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(payload_sizes({sized("A", 600), sized("B", 401)}, 1000), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(payload_sizes({sized("A", 1500), sized("B", 100)}, 1000), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(payload_sizes({sized("A", 500), sized("B", 1500), sized("C", 500)}, 1000),
              (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_TRUE(payload_sizes({}, 1000).empty());
}

TEST(StatsPayload, DocumentKeepsOnlyWhatIsNew) {
    const auto c = character("G", json::parse(R"({"buffed": {"a": 1}, "odd": [1, {"b": 2}],
        "sessions": {"1": {"startTime": 5}, "2": {"startTime": 15}}})"));
    CharacterSync sync;
    sync.lastSessionStart = 10;
    const auto document = character_to_send(c, &sync);
    EXPECT_EQ(document.dump(),
              R"({"character":{"guid":"G"},"odd":[1,{"b":2}],"segments":[],"sessions":[{"startTime":15}]})");
}

TEST(StatsPayload, SessionWindows) {
    struct Case {
        std::string_view session;
        bool has_window;
    };
    const Case cases[] = {
        {R"({"combatLog": true, "startTime": 1000, "endTime": 2000})", true},
        {R"({"combatLog": true, "startTime": 3000, "endTime": 2000})", true},
        {R"({"combatLog": true, "startTime": 1000})", false},
        {R"({"combatLog": true, "startTime": 1000.0, "endTime": 2000})", false},
        {R"({"combatLog": 1, "startTime": 1000, "endTime": 2000})", false},
        {R"({"combatLog": true, "startTime": 1000, "endTime": 9223372036854775808})", false},
        {R"([true])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_window(json::parse(c.session)).has_value(), c.has_window) << c.session;
}

TEST(StatsPayload, PointsInWindowAreCapped) {
    std::vector<PathPoint> points;
    for (std::int64_t t = 0; t < 25000; ++t)
        points.push_back({t, 1, 0.5, 0});
    const auto path = points_in_window(points, {0, 30000});
    ASSERT_EQ(path.size(), MAX_POINTS_PER_SESSION);
    EXPECT_EQ(path.back().at(0), 19999);
    EXPECT_EQ(points_in_window(points, {100, 101}).dump(), "[[100,1,0.5,0.0],[101,1,0.5,0.0]]");
    const PathPoint odd{5, 1, std::numeric_limits<double>::infinity(), std::nan("")};
    EXPECT_EQ(points_in_window(std::vector{odd}, {5, 5}).dump(), "[[5,1,null,null]]");
}

class StatsLogs : public ::testing::Test {
  protected:
    // A log with `text`, last written at `modified`.
    CombatLogFile write(const std::string& name, const std::string& text, std::int64_t modified) {
        return {temp_.write(name, text), modified};
    }

    // One position of `guid` at Unix second `time` in instance 777.
    static std::string point(std::string_view guid, std::int64_t time, int x) {
        return "1/1/1970 0:0:" + std::to_string(time) + "  SPELL_CAST_SUCCESS," + std::string(guid) +
               ",0000000000000000,Creature-0-1-777-5,1,1,1,1,1,1,1,1,1,1,1,0," + std::to_string(x) +
               ",0,70,x\n";
    }

    brondal::testing::TempFolder temp_;
};

TEST(SelectCombatLogs, ByLastWriteTimeKeepingThoseWithoutOne) {
    const CombatLogFile early{"a.txt", 9939};
    const CombatLogFile edge{"b.txt", 9940};
    const CombatLogFile unknown{"missing.txt", std::nullopt};
    const CombatLogFile old{"c.txt", -5};
    EXPECT_EQ(select_combat_logs(std::vector{early, edge, unknown, old}, 10000),
              (std::vector<std::filesystem::path>{"b.txt", "missing.txt", "c.txt"}));
    EXPECT_EQ(select_combat_logs(std::vector{early}, std::numeric_limits<std::int64_t>::min()).size(), 1u);
}

TEST_F(StatsLogs, AttachesPathsFromTwoLogsToNewSessions) {
    const std::string me = "Player-1-A";
    const auto newer = write("WoWCombatLog-2.txt", point(me, 2000, 20) + point(me, 2001, 30), 5000);
    const auto older = write("WoWCombatLog-1.txt", point(me, 999, 0) + point(me, 1000, 10), 1500);
    const auto stale = write("WoWCombatLog-0.txt", point(me, 1500, 50), 939);
    UploadContext context;
    context.combat_logs = {newer, older, stale};

    const auto c = character(me, json::parse(R"({"sessions": [
        {"startTime": 1000, "endTime": 2000, "combatLog": true},
        {"startTime": 1000, "endTime": 2000, "combatLog": true, "instancePath": "kept"},
        {"startTime": 5000, "endTime": 6000, "combatLog": true, "instancePath": "kept"},
        {"startTime": 1000, "endTime": 2000},
        {"startTime": 10, "endTime": 2000, "combatLog": true}]})"));
    const auto other = character("Player-2-B", json::parse(R"({"sessions": [{"startTime": 900}]})"));
    SyncState state;
    state.characters["Player-1-A"].lastSessionStart = 10;

    const auto build = build_stats_payloads(std::vector{c, other}, state, context);
    ASSERT_EQ(build.payloads.size(), 1u);
    const auto& sessions = build.payloads[0].characters.at(0).at("sessions");
    ASSERT_EQ(sessions.size(), 4u);  // the one at 10 is the site's already
    EXPECT_EQ(sessions[0].at("instancePath").dump(), "[[1000,777,10.0,0.0],[2000,777,20.0,0.0]]");
    EXPECT_EQ(sessions[1].at("instancePath"), sessions[0].at("instancePath"));
    EXPECT_EQ(sessions[2].at("instancePath"), "kept");
    EXPECT_FALSE(sessions[3].contains("instancePath"));
    EXPECT_FALSE(build.payloads[0].characters.at(1).at("sessions").at(0).contains("instancePath"));
    EXPECT_EQ(build.sessions, 5u);
    EXPECT_EQ(build.characters, 2u);
}

}  // namespace
}  // namespace brondal::sources::stats
