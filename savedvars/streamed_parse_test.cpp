// Reading a text piece by piece must give exactly what parsing it whole gives, wherever the pieces end.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "savedvars/parser.hpp"
#include "savedvars/testing/parse_both_ways.hpp"
#include "savedvars/text_window.hpp"

namespace brondal::savedvars {
namespace {

using namespace brondal::savedvars::test_support;

// Wherever the window forgets up to, even inside a character or an invalid sequence, every later place
// keeps the line and column it has in the whole text.
TEST(ParseInPieces, PlacesSurviveEveryForgottenCut) {
    const std::string text =
        "a\xC3\xA9"
        "b\n\xE2\x82\xAC\xE2\x82z\xFF\nq\xF0\x9F\x98\x80r";
    const TextWindow whole(text);
    for (std::size_t keep = 0; keep <= text.size(); ++keep) {
        PieceSource source(text, 1);
        TextWindow window(source);
        while (window.text_size() < keep && window.read_on(window.begin())) {
        }
        // Forgets up to `keep` (or a little less), then reads the rest.
        window.read_on(window.begin() + (keep - window.forgotten()));
        while (window.read_on(window.begin())) {
        }
        ASSERT_LE(window.forgotten(), keep);
        for (std::size_t at = keep; at <= text.size(); ++at) {
            SCOPED_TRACE("kept from " + std::to_string(keep) + ", place " + std::to_string(at));
            const TextPlace expected = whole.place(whole.begin() + at);
            const TextPlace place = window.place(window.begin() + (at - window.forgotten()));
            EXPECT_EQ(place.line, expected.line);
            EXPECT_EQ(place.column, expected.column);
        }
    }
}

// Texts of random tokens, valid ones and broken ones, meet every token at every cut.
TEST(ParseInPieces, RandomTokensAgreeWithTheWholeParse) {
    const std::vector<std::string_view> tokens = {
        "x = ",
        "Y=",
        "{",
        "}",
        ",",
        ";",
        "[\"k\"] = ",
        "[\"k\"]=",
        "[1] = ",
        "[ 2.5 ]=",
        "name = ",
        "nam",
        "e",
        " ",
        "\t\t",
        "\n",
        "\r\n",
        "12",
        "-3.5e2",
        "0x1F",
        "0X",
        "- 4",
        "1e",
        ".5",
        "inf",
        "-inf",
        "nan",
        "infx",
        "9223372036854775808",
        "\"plain\"",
        "\"a\\\"b\"",
        "'x\\65\\066'",
        "\"\\z  \n  y\"",
        "\"\\x4",
        "\"\\300\"",
        "\"\xC3\xA4\xE2\x82\"",
        "\"\xFF\"",
        "\"open",
        "[[long]]",
        "[==[a]]b]==]",
        "[=",
        "[==",
        "-- c\n",
        "--[[ c ]]",
        "--[==[ c",
        "--",
        "-",
        "nil",
        "true",
        "false",
        "==",
        "=",
        "\xEF\xBB\xBF",
        "\xE2\x82\xAC",
        "\xE2",
        "\"",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += tokens[pick(random)];
        SCOPED_TRACE(text);
        expect_same_in_pieces(text, {1, 2, 5, 13});
    }
}

// A lookahead that meets the end of the window must read on before it decides.
TEST(ParseInPieces, LookaheadsAtEveryCut) {
    for (const std::string_view text : {"x = {a == 1}", "x = {a = = 1}", "x = {a = 1, [=[b]=], [==[c]=]}",
                                        "x = {[ [[k]] ] = 2}", "x = 0x10 - 3", "x = -\t inf"}) {
        SCOPED_TRACE(text);
        expect_same_in_pieces(text, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    }
    // A field name and its "=" (or "==") far apart, so that the window ends between them now and then.
    for (std::size_t spaces = 1; spaces < 400; ++spaces) {
        for (const std::string_view rest : {"= 1}", "== 1}"}) {
            const std::string text = "x = {a" + std::string(spaces, ' ') + std::string(rest);
            SCOPED_TRACE(spaces);
            expect_same_in_pieces(text, {1, 2, 3});
        }
    }
}

// Texts beyond a window: the parse forgets what it has passed, and still places a late error, and keeps
// tokens longer than its lookahead whole.
TEST(ParseInPieces, LargeTextsAndLongTokens) {
    std::string records = "T = {\n";
    for (int i = 0; i < 20000; ++i) {
        records += "\t{ [\"name\"] = \"R\xC3\xA9kord " + std::to_string(i) +
                   "\", [\"n\"] = " + std::to_string(i) + ", -- note\n\t},\n";
    }
    const std::string long_string(300'000, 'a');
    const std::string long_run_of_spaces(200'000, ' ');
    const std::vector<std::string> texts = {
        records + "}\n",
        records + "}\nU = \"" + long_string + "\"\nV = [==[" + long_string + "]==]" + long_run_of_spaces +
            "W = 1",
        records + "\t{ \xC3\xA9 = 1 }\n}\n",
        records + "--[[" + long_string,
        "X = " + std::string(100'000, '5') + ".25e-99990",
        // Errors found only once the window has grown to the end of the text quote what they saw.
        "X = " + std::string(100'000, '5') + "e",
        "X = \"" + long_string + "\\q\"",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(text.size() - 40));
        expect_same_in_pieces(text, {4096, 65'536, 1'000'000});
    }
}

// A source that learns its length only as it goes, as a file that grows while it is read does: the
// parse's budget follows what has been read rather than what was expected at the start.
TEST(ParseInPieces, TheBudgetFollowsATextLongerThanExpected) {
    class Growing final : public TextSource {
      public:
        explicit Growing(std::string_view text) : pieces_(text, std::size_t{1} << 16) {}
        std::string_view next_piece(std::size_t kept) override {
            const std::string_view run = pieces_.next_piece(kept);
            given_ += run.size() - kept;
            return run;
        }
        std::size_t expected_size() const override { return given_; }

      private:
        PieceSource pieces_;
        std::size_t given_ = 0;
    };
    // Well beyond the budget of the first piece, yet within that of the whole text.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Y = [[" + std::string(std::size_t{1} << 20, 'y') + "]]\n";
    Growing source(text);
    const auto parsed = parse(source);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->globals().size(), 40);
}

}  // namespace
}  // namespace brondal::savedvars
