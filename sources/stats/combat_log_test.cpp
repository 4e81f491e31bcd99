#include "sources/stats/combat_log.hpp"

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"
#include "sources/stats/testing/simd_forms.hpp"

namespace brondal::sources::stats {
namespace {

const std::string ME = "Player-1-A";
constexpr std::int64_t T0 = 1712311200;  // 4/5/2024 10:00:00 UTC

std::string join(const std::vector<std::string>& fields) {
    std::string text;
    for (const auto& field : fields)
        text += (text.empty() ? "" : ",") + field;
    return text;
}

// The 19 fields from the candidate W to W + 18; W + 2 names the creature whose instance is remembered.
std::vector<std::string> advanced(const std::string& guid, const std::string& pos2 = "12.345",
                                  const std::string& pos1 = "-0.05", const std::string& zero = "0",
                                  const std::string& owner = "0000000000000000") {
    std::vector<std::string> fields = {guid, owner, "Creature-0-1-777-5"};
    for (int i = 3; i < 14; ++i)
        fields.push_back("1");
    for (const auto& field : {pos2, pos1, zero, std::string("70"), std::string("x")})
        fields.push_back(field);
    return fields;
}

std::string line(const std::vector<std::string>& fields, std::string_view clock = "10:00:00.000") {
    return "4/5/2024 " + std::string(clock) + "  " + join(fields);
}

std::string point_line(const std::vector<std::string>& candidate, std::string_view clock = "10:00:00.000") {
    std::vector<std::string> fields = {"SPELL_CAST_SUCCESS"};
    fields.insert(fields.end(), candidate.begin(), candidate.end());
    return line(fields, clock);
}

std::vector<PathPoint> scan(const std::vector<std::vector<std::string>>& files) {
    CombatLogScanner scanner(std::vector{ME});
    for (const auto& lines : files) {
        scanner.start_file();
        for (const auto& text : lines)
            scanner.read_line(text);
    }
    return std::move(scanner).finish().at(ME);
}

const PathPoint DEFAULT_POINT{T0, 777, -0.1, 12.3};

// Each test of the reader runs once in each form of the byte pass that the processor has, since a fault in
// one form shows in none of the others.
class EachForm : public ::testing::TestWithParam<Simd> {
    NarrowedSimd narrowed_{GetParam()};
};

std::string form_name(const ::testing::TestParamInfo<Simd>& info) {
    return sources::testing::simd_name(info.param);
}

auto each_form() {
    return ::testing::ValuesIn(sources::testing::runnable_simds());
}

using Scanner = EachForm;
using LineSplit = EachForm;
INSTANTIATE_TEST_SUITE_P(EachForm, Scanner, each_form(), form_name);
INSTANTIATE_TEST_SUITE_P(EachForm, LineSplit, each_form(), form_name);

TEST_P(Scanner, CandidateAndPointRules) {
    const std::string creature_77 = line({"ZONE_CHANGE", "Vehicle-0-1-77-5"});
    auto with_prefix = [](std::vector<std::string> prefix, const std::vector<std::string>& rest) {
        prefix.insert(prefix.end(), rest.begin(), rest.end());
        return point_line(prefix);
    };
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::vector<PathPoint> expected;
    };
    auto split_guid = advanced(ME);
    split_guid[0] = "Pl\"ay\"er-1\"\"-A";
    auto short_line = advanced(ME);
    short_line.pop_back();
    auto quoted = advanced("\"" + ME + "\"", "\"5\"", "\"6\"", "0", "\"0000000000000000\"");
    quoted[3] = "\"a,b\"";
    quoted.insert(quoted.begin(), "SPELL_DAMAGE");
    const Case cases[] = {
        {"a point", {point_line(advanced(ME))}, {DEFAULT_POINT}},
        {"fewer than 20 fields", {point_line(short_line)}, {}},
        {"GUID only in field 0", {line(advanced(ME))}, {}},
        {"owner may be any unit", {point_line(advanced(ME, "1", "2", "0", "Pet-0-1"))}, {{T0, 777, 2, 1}}},
        {"first candidate fails, later one not tried",
         {with_prefix({"Item-1", ME, "Player-9-B"}, advanced(ME, "x"))},
         {}},
        {"no unit after the GUID: scan goes on",
         {with_prefix({ME, "Item-123"}, advanced(ME))},
         {DEFAULT_POINT}},
        {"W+16 is 1", {point_line(advanced(ME, "1", "1", "1"))}, {}},
        {"W+16 is 0.0", {point_line(advanced(ME, "1", "1", "0.0"))}, {}},
        {"W+16 is +0", {point_line(advanced(ME, "1", "1", "+0"))}, {{T0, 777, 1, 1}}},
        {"coordinate not a float", {point_line(advanced(ME, "1", "1.5.2"))}, {}},
        {"other GUID", {point_line(advanced("Player-1-AB"))}, {}},
        {"GUID split by quotes", {point_line(split_guid)}, {DEFAULT_POINT}},
        {"GUID as a prefix of a field", {point_line(advanced(ME + "\"x\""))}, {}},
        {"quotes are dropped, commas inside them kept", {line(quoted)}, {{T0, 777, 6, 5}}},
        {"bad timestamp", {"4/5 10:00:00  " + join(advanced(ME))}, {}},
        {"no two spaces", {"4/5/2024 10:00:00 SPELL," + join(advanced(ME))}, {}},
        {"carriage returns removed", {point_line(advanced(ME, "1", "0", "0")) + "\r\r"}, {{T0, 777, 0, 1}}},
        {"not UTF-8", {point_line(advanced(ME)) + "\xff"}, {}},
        {"not UTF-8 in the timestamp", {"\xC3" + point_line(advanced(ME))}, {}},
        {"UTF-8 beyond ASCII", {with_prefix({"\"C\xC3\xAEndra-Realm\""}, advanced(ME))}, {DEFAULT_POINT}},
        {"instance from an earlier line",
         {creature_77, point_line(advanced(ME, "1", "2", "0", "0000000000000000"))},
         // The candidate's own line names instance 777 in W + 2; the first field of a line wins.
         {{T0, 777, 2, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan({c.lines}), c.expected) << c.name;
}

TEST_P(Scanner, InstanceIsTheFirstNumberedCreatureOrVehicleOfTheFile) {
    // Candidate lines whose own fields name no creature, so the remembered instance decides.
    auto plain = advanced(ME, "1", "1");
    plain[2] = "Pet-0-1-9-9";
    const std::string point = point_line(plain);
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> files;
        std::vector<std::int64_t> instances;
    };
    const Case cases[] = {
        {"none known", {{point}}, {}},
        {"fourth part not a number, then a vehicle",
         {{line({"X", "Creature-0-1-x-5", "Vehicle-0-1-77-5"}), point}},
         {77}},
        {"more parts: the fourth counts", {{line({"X", "Creature-0-1-2-77-5"}), point}}, {2}},
        {"no fourth dash", {{line({"X", "Creature-0-1-5"}), point}}, {5}},
        {"empty fourth part", {{line({"X", "Creature-0-1--5"}), point}}, {}},
        {"a quoted comma belongs to the part", {{line({"X", "\"Creature-0-1-2,5\""}), point}}, {}},
        {"a quoted field may name it", {{line({"X", "\"Creature-0-1-2-5\""}), point}}, {2}},
        {"quotes inside the prefix", {{line({"X", "Crea\"\"ture-0-1-5"}), point}}, {5}},
        {"a quote opening inside the prefix", {{line({"X", "Veh\"icle-0-1-6\""}), point}}, {6}},
        {"field 0 counts", {{line({"Creature-0-1-3"}), point}}, {3}},
        {"a later line replaces it",
         {{line({"X", "Creature-0-1-3"}), point_line(plain, "10:00:30"), line({"X", "Creature-0-1-4"}),
           point_line(plain, "10:01:00")}},
         {3, 4}},
        {"not carried into the next file", {{line({"X", "Creature-0-1-3"})}, {point}}, {}},
        {"a skipped line sets nothing", {{line({"X", "Creature-0-1-3"}) + "\xff", point}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> instances;
        for (const auto& p : scan(c.files))
            instances.push_back(p.instance);
        EXPECT_EQ(instances, c.instances) << c.name;
    }
}

TEST_P(Scanner, SortsStablyAndThins) {
    auto at = [](std::string_view clock, std::string x, std::string y,
                 std::string creature = "Creature-0-1-777-5") {
        auto fields = advanced(ME, y, x);
        fields[2] = creature;
        return point_line(fields, clock);
    };
    // Second point: 5 s later and 1.41 away, dropped; third: 20 s after the first, kept.
    EXPECT_EQ(scan({{at("10:00:00", "0", "0"), at("10:00:05", "1", "1"), at("10:00:20", "1", "1")}}),
              (std::vector<PathPoint>{{T0, 777, 0, 0}, {T0 + 20, 777, 1, 1}}));
    // Same time, other instance: kept. Distance exactly 2: kept. 14 s: dropped.
    EXPECT_EQ(
        scan({{at("10:00:00", "0", "0"), at("10:00:00", "0", "0", "Creature-0-1-8-5"),
               at("10:00:01", "2", "0", "Creature-0-1-8-5"), at("10:00:15", "2", "0", "Creature-0-1-8-5")}}),
        (std::vector<PathPoint>{{T0, 777, 0, 0}, {T0, 8, 0, 0}, {T0 + 1, 8, 2, 0}}));
    // Two files: sorted by time, and the earlier file's point comes first among equal times.
    EXPECT_EQ(scan({{at("10:00:30", "5", "5"), at("10:00:00", "1", "1")}, {at("10:00:00", "9", "9")}}),
              (std::vector<PathPoint>{{T0, 777, 1, 1}, {T0, 777, 9, 9}, {T0 + 30, 777, 5, 5}}));
    // Not-a-number distances count as short.
    EXPECT_EQ(scan({{at("10:00:00", "nan", "0"), at("10:00:01", "0", "0")}}).size(), 1u);
}

// Each event as the line it stands in gives it: behind timestamps that put its start at several places of a
// 64-byte word (after two spaces; 2, 23, 63 and 64), alone or followed by carriage returns, a line feed and
// another line whose bytes must not count.
template <typename Check>
void for_each_line_of(const std::string& event, LineFields& fields, Check check) {
    const std::string timestamps[] = {"", "4/5/2024 10:00:00.000", std::string(61, 't'),
                                      std::string(62, 't')};
    const std::string next_line = "\xC3,\"C,  Creature-0\n";
    for (const auto& timestamp : timestamps) {
        const std::string line = timestamp + "  " + event;
        ASSERT_EQ(fields.reset(line, LineEnd::text), line.size());
        check(timestamp + " / whole");
        const std::string lines = line + "\r\r\n" + next_line;
        ASSERT_EQ(fields.reset(lines, LineEnd::line_feed), line.size() + 2);
        check(timestamp + " / to the line feed");
    }
}

std::vector<std::string> walked_fields(LineFields& fields) {
    std::vector<std::string> found;
    for (std::optional<std::size_t> begin = 0; begin; begin = fields.next_field(*begin))
        found.emplace_back(fields.field(*begin));
    return found;
}

TEST_P(LineSplit, SplitsAcrossBlocksAndQuotes) {
    struct Case {
        std::string event;
        std::vector<std::string> fields;
    };
    const std::string a63(63, 'a');
    const std::string q70(70, 'q');
    const Case cases[] = {
        {"", {""}},
        {"a,", {"a", ""}},
        {"0123456789abcdef,0123456789abcdef0,", {"0123456789abcdef", "0123456789abcdef0", ""}},
        {"x,\"a long, quoted name that spans, blocks\",y",
         {"x", "a long, quoted name that spans, blocks", "y"}},
        {"\"\",a\"\"b,\"c", {"", "ab", "c"}},
        {"\"unclosed, to the end", {"unclosed, to the end"}},
        // Words of 64 bytes: a field that begins a word, quotes across words, an empty field past the end.
        {a63 + ",b", {a63, "b"}},
        {a63 + "a,\"x,y\"", {a63 + "a", "x,y"}},
        {"\"" + q70 + ",z\",w", {q70 + ",z", "w"}},
        {a63 + a63 + "a,", {a63 + a63 + "a", ""}},
    };
    for (const auto& c : cases) {
        LineFields fields{ByteSet{}};
        for_each_line_of(c.event, fields, [&](const std::string& form) {
            ASSERT_TRUE(fields.has_event());
            EXPECT_EQ(walked_fields(fields), c.fields) << c.event << " in " << form;
        });
    }
}

// Counting fields must land where walking them one by one does, across words and past quoted commas.
TEST_P(LineSplit, CountedFieldsAreTheWalkedOnes) {
    const std::string a63(63, 'a');
    const std::string events[] = {
        "",
        ",,,",
        "x,\"a, quoted, name\",y,,z",
        a63 + ",b," + a63 + a63 + ",\"" + a63 + ",q\"," + std::string(130, 'c') + ",d,",
    };
    for (const auto& event : events) {
        LineFields fields{ByteSet{}};
        for_each_line_of(event, fields, [&](const std::string& form) {
            for (std::optional<std::size_t> begin = 0; begin; begin = fields.next_field(*begin)) {
                std::optional<std::size_t> walked = begin;
                for (std::size_t count = 1; walked; ++count) {
                    walked = fields.next_field(*walked);
                    EXPECT_EQ(fields.field_after(*begin, count), walked)
                        << event << " from " << *begin << " in " << form;
                }
            }
        });
    }
}

TEST_P(LineSplit, ChecksUtf8AcrossBlocksWhenReused) {
    struct Case {
        std::string event;
        bool utf8;
    };
    const std::string a61(61, 'a');
    const std::string a62 = a61 + "a";
    const std::string a63 = a62 + "a";
    const Case cases[] = {
        {"", true},
        {"x,\"C\xC3\xAEndra-\xD0\x93\xD0\xBE\xD1\x80\",y", true},
        {"x,\xC3", false},
        {"\xC3,x", false},
        // Characters that begin in one 64-byte word and end in the next.
        {a63 + "\xC3\xAE", true},
        {a62 + "\xE1\xB9\x80,", true},
        {a61 + "\xF0\x9F\x98\x80" + a63, true},
        {a63 + "\xC3" + "a", false},
        {a63 + "a\xAE", false},
        {a62 + "\xE1\xB9" + a63, false},
        // Overlong, a surrogate, and a bad byte after good characters of several words.
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xC3\xA9" + a63 + a63 + "\xC3\xA9\xFF", false},
        {"\xE2\x82\xAC" + a63 + "\xE2\x82\xAC" + a63 + "\xE2\x82\xAC", true},
    };
    // One instance for all, as the reader keeps it from line to line: nothing of a line may stay for the
    // next, shorter or longer.
    ByteSet markers;
    markers.add('C');
    LineFields fields{markers};
    for (const auto& c : cases) {
        for_each_line_of(c.event, fields, [&](const std::string& form) {
            EXPECT_EQ(fields.has_event(), c.utf8) << c.event << form;
        });
    }
    // In the timestamp too.
    EXPECT_EQ(fields.reset("4/5/2024 \xC3  x", LineEnd::text), 13u);
    EXPECT_FALSE(fields.has_event());
    fields.reset(a63 + "  " + a63 + a63 + a63 + ",\"x,\",C,", LineEnd::text);
    for_each_line_of("a,b", fields, [&](const std::string& form) {
        EXPECT_EQ(walked_fields(fields), (std::vector<std::string>{"a", "b"})) << form;
        std::size_t marked = 0;
        fields.for_each_marked([&](std::size_t) { return ++marked, false; });
        EXPECT_EQ(marked, 0u) << form;
    });
}

// Fields that begin with a marker or a quote are marked, wherever they begin in a word: the event repeats
// a group of fields whose length, 15, is prime to 64, so their starts fall at each place of a word.
TEST_P(LineSplit, MarksFieldsThatBeginWithAMarkerOrAQuote) {
    const std::string group = "C,b,\"q\",Vv,x,P,";
    const std::size_t marked_in_group[] = {0, 4, 8, 13};  // "C", the quote, "Vv", "P"
    std::string event;
    std::vector<std::size_t> expected;
    for (std::size_t start = 0; start < 64 * group.size(); start += group.size()) {
        event += group;
        for (const std::size_t at : marked_in_group)
            expected.push_back(start + at);
    }
    ByteSet markers;
    for (const char marker : {'C', 'V', 'P'})
        markers.add(marker);
    LineFields fields{markers};
    for_each_line_of(event, fields, [&](const std::string& form) {
        std::vector<std::size_t> marked;
        fields.for_each_marked([&](std::size_t begin) { return marked.push_back(begin), false; });
        EXPECT_EQ(marked, expected) << form;
    });
}

// The line's own end and the two spaces that part its timestamp from its event.
TEST_P(LineSplit, FindsTheLineFeedAndTheTwoSpaces) {
    struct Case {
        std::string text;
        std::optional<std::size_t> length;  // to the line feed
        std::optional<std::string> timestamp;
        std::vector<std::string> fields;
    };
    const std::string t63(63, 't');
    const Case cases[] = {
        {"no line feed  a,b", std::nullopt, std::nullopt, {}},
        {"\n  a", 0, std::nullopt, {}},
        {"one space only\n  a,b", 14, std::nullopt, {}},
        {"ts  a,b\r\r\nnext", 9, "ts", {"a", "b"}},
        {"  \r\n", 3, "", {""}},
        {"ts   a\n", 6, "ts", {" a"}},
        {"ts \r  a\n", 7, "ts \r", {"a"}},
        {"ts  a,\"b\r\nc\",d\ne", 9, "ts", {"a", "b"}},
        // Two spaces across a word's end, and a line feed at its last byte and at its first.
        {t63 + "  a,b\n", 68, t63, {"a", "b"}},
        {t63.substr(1) + "  \n", 64, t63.substr(1), {""}},
        {t63 + "x\n", 64, std::nullopt, {}},
        {t63 + "  " + t63 + "\n  x", 128, t63, {t63}},
    };
    ByteSet markers;
    markers.add('C');
    LineFields fields{markers};
    for (const auto& c : cases) {
        EXPECT_EQ(fields.reset(c.text, LineEnd::line_feed), c.length) << c.text;
        if (!c.length) continue;
        EXPECT_EQ(fields.has_event(), c.timestamp.has_value()) << c.text;
        if (!c.timestamp || !fields.has_event()) continue;
        EXPECT_EQ(fields.timestamp(), *c.timestamp) << c.text;
        EXPECT_EQ(walked_fields(fields), c.fields) << c.text;
    }
}

TEST_P(Scanner, GuidsThatNeedQuotesStillMatch) {
    // Such a GUID can only be a field through quotes, which the plain search for it would miss.
    const std::string odd = "a,b";
    CombatLogScanner scanner(std::vector{odd});
    auto fields = advanced("\"a,\"b", "2", "3");
    fields.insert(fields.begin(), "X");
    scanner.read_line(line(fields));
    EXPECT_EQ(std::move(scanner).finish().at(odd), (std::vector<PathPoint>{{T0, 777, 3, 2}}));
}

TEST_P(Scanner, GuidsOfManyFirstCharactersStillMatch) {
    // More first characters than the search marks at once, and an empty GUID, which only an empty field
    // equals.
    const std::vector<std::string> guids = {"", "X-1", "Y-1", ME};
    CombatLogScanner scanner(guids);
    scanner.read_line(point_line(advanced("Y-1")));
    scanner.read_line(point_line(advanced("", "1", "1")));
    const auto lists = std::move(scanner).finish();
    EXPECT_EQ(lists.at("Y-1"), std::vector{DEFAULT_POINT});
    EXPECT_EQ(lists.at(""), (std::vector<PathPoint>{{T0, 777, 1, 1}}));
    EXPECT_TRUE(lists.at(ME).empty());
}

TEST_P(Scanner, GuidsAroundTheKeysLengthMatchOnlyThemselves) {
    // Three, seven, eight and nine bytes, sharing their last ones: a GUID's key is read from its last eight
    // bytes where it has them, and from no byte before its start where it does not.
    const std::vector<std::string> guids = {"567", "1234567", "X1234567", "Y1234567", "XX1234567"};
    for (const std::string& field : guids) {
        SCOPED_TRACE(field);
        CombatLogScanner scanner(guids);
        scanner.read_line(point_line(advanced(field)));
        for (const auto& [guid, points] : std::move(scanner).finish())
            EXPECT_EQ(points, guid == field ? std::vector{DEFAULT_POINT} : std::vector<PathPoint>{}) << guid;
    }
}

TEST_P(Scanner, EveryTrackedGuidHasAList) {
    CombatLogScanner scanner(std::vector<std::string>{"Player-2-B", ME, ME});
    scanner.read_line(point_line(advanced(ME)));
    const auto lists = std::move(scanner).finish();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists.at("Player-2-B").empty());
    EXPECT_EQ(lists.at(ME), std::vector{DEFAULT_POINT});
}

class LogFiles : public EachForm {
  protected:
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        return temp_.write(name, text);
    }

    brondal::testing::TempFolder temp_;
};
INSTANTIATE_TEST_SUITE_P(EachForm, LogFiles, each_form(), form_name);

TEST_P(LogFiles, ReadsFilesInOrderSkippingTheUnreadable) {
    const auto newer = write("WoWCombatLog-2.txt", point_line(advanced(ME, "1", "1"), "10:00:10") + "\r\n" +
                                                       point_line(advanced(ME, "2", "2"), "10:00:40"));
    const auto older = write("WoWCombatLog-1.txt", line({"X", "Creature-0-1-3"}) + "\n" +
                                                       point_line(advanced(ME, "9", "9"), "10:00:10") + "\n");
    const std::vector paths = {newer, temp_.path() / "missing.txt", temp_.path(), older};
    const auto lists = read_combat_logs(paths, std::vector{ME, std::string("Player-2-B")});
    EXPECT_EQ(lists.at(ME),
              (std::vector<PathPoint>{{T0 + 10, 777, 1, 1}, {T0 + 10, 777, 9, 9}, {T0 + 40, 777, 2, 2}}));
    EXPECT_TRUE(lists.at("Player-2-B").empty());
    EXPECT_TRUE(read_combat_logs({}, std::vector{ME}).at(ME).empty());
}

TEST_P(LogFiles, LinesAcrossTheBufferAndOverlongLines) {
    const std::string crossing(LOG_READ_BUFFER_BYTES * 2 + 7, 'a');
    const std::string overlong(MAX_LOG_LINE_BYTES + 1, 'b');
    const std::string longest(MAX_LOG_LINE_BYTES, 'c');
    const auto path = write("log.txt", "one\n\n" + crossing + "\n" + overlong + "\n" + longest + "\nlast");
    auto file = LogFile::open(path);
    ASSERT_TRUE(file.has_value());
    std::vector<std::string> lines;
    while (const auto text = file->read_log_line())
        lines.emplace_back(*text);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", crossing, longest, "last"}));
}

}  // namespace
}  // namespace brondal::sources::stats
