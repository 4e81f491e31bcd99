// The byte scanners beneath the parser: where they stop, and the lines they count.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "savedvars/parser.hpp"
#include "savedvars/testing/parse_both_ways.hpp"

namespace brondal::savedvars {
namespace {

using namespace brondal::savedvars::test_support;

TEST(ParseScanners, StopExactlyAtEveryLengthAndNearTheEnd) {
    // The scanners read eight bytes at a time where they can: every run length, with and without bytes
    // after it.
    const std::string many_digits = "98765432109876543210";
    for (std::size_t n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const std::string letters(n, 'a');
        for (const std::string& tail : {std::string(), std::string("\ny = 2")}) {
            const std::string after = tail.empty() ? "" : "y=2 ";
            const std::string digits = many_digits.substr(0, n);
            if (n > 0 && n <= 18) {
                EXPECT_EQ(globals_of("x = " + digits + tail),
                          "x=" + std::to_string(std::stoll(digits)) + " " + after);
                EXPECT_EQ(globals_of("x = " + digits + "e0" + tail),
                          "x=" + nlohmann::json(std::stod(digits)).dump() + " " + after);
            }
            EXPECT_EQ(globals_of("x = '" + letters + "'" + tail), "x=\"" + letters + "\" " + after);
            EXPECT_EQ(globals_of("x = \"" + letters + "\\65\"" + tail), "x=\"" + letters + "A\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\xC3\xA9'" + tail),
                      "x=\"" + letters + "\xC3\xA9\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\xFF'" + tail),
                      "x=\"" + letters + "\xEF\xBF\xBD\" " + after);
            EXPECT_EQ(globals_of("x = '" + letters + "\n'" + tail),
                      "unterminated string at line 1, column 5");
            EXPECT_EQ(globals_of("x =" + std::string(n, '\t') + "1" + tail), "x=1 " + after);
            EXPECT_EQ(globals_of("x = 1 --" + letters + tail), "x=1 " + after);
        }
    }
}

TEST(ParseScanners, ErrorsPlacedAfterManyLines) {
    // Lines are counted sixteen bytes at a time, in rounds of 255 (4080 bytes): lines of lengths around
    // sixteen, and texts past many rounds.
    for (const std::size_t length : {1, 2, 13, 14, 15, 29, 255}) {
        SCOPED_TRACE(length);
        std::string text;
        for (int line = 0; line < 600; ++line)
            text += "-- " + std::string(length - 1, 'x') + "\n";
        EXPECT_EQ(error_of(text + "x = =\n"), "unexpected character `=` at line 601, column 5");
    }
}

}  // namespace
}  // namespace brondal::savedvars
