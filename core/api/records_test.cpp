#include "core/api/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>

namespace brondal::core {
namespace {

TEST(ReadBody, ReadsMessageAndFieldErrorsInFieldOrder) {
    const auto body =
        read_body(R"( {"message": "Bad upload.", "errors": {"b": ["x", "y"], "a": []}, "code": 7} )");
    ASSERT_TRUE(body.has_value()) << body.error();
    EXPECT_EQ(body->message, "Bad upload.");
    ASSERT_EQ(body->errors.size(), 2u);
    EXPECT_EQ(body->errors.begin()->first, "a");
    EXPECT_EQ(body->errors.at("b"), (std::vector<std::string>{"x", "y"}));
}

TEST(ReadBody, AbsentKeysGiveTheEmptyBody) {
    const auto body = read_body("{}");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->message, "");
    EXPECT_TRUE(body->errors.empty());
}

TEST(ReadBody, RepeatedFieldInsideErrorsKeepsTheLastList) {
    const auto body = read_body(R"({"errors": {"name": ["first"], "name": ["second"]}})");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->errors.at("name"), (std::vector<std::string>{"second"}));
}

TEST(ReadBody, AcceptsTheArrayForm) {
    const auto body = read_body(R"(["Too big.", {"file": ["over 8 MiB"]}])");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->message, "Too big.");
    EXPECT_EQ(body->errors.at("file").front(), "over 8 MiB");
}

TEST(ReadBody, RefusesBrokenBodies) {
    for (const char* text : {
             R"({"message": null, "errors": {"a": ["x"]}})",
             R"({"message": "a", "message": "b"})",
             R"({"errors": {"a": "not a list"}})",
             R"({"errors": {"a": [1]}})",
             R"({"errors": null})",
             R"("just text")",
             R"({"message": "x"} trailing)",
             "<html>Server error</html>",
             "",
         }) {
        EXPECT_FALSE(read_body(text).has_value()) << text;
    }
}

TEST(ReadSignedIn, NeedsBothTexts) {
    const auto signed_in = read_signed_in(R"({"battletag": "Hero#1234", "access_token": "tok", "x": 1})");
    ASSERT_TRUE(signed_in.has_value());
    EXPECT_EQ(signed_in->access_token, "tok");
    EXPECT_EQ(signed_in->battletag, "Hero#1234");

    for (const char* text : {
             R"({"access_token": "tok"})",
             R"({"access_token": 5, "battletag": "Hero#1234"})",
             R"({"access_token": "a", "access_token": "b", "battletag": "Hero#1234"})",
             R"({"access_token": null, "battletag": "Hero#1234"})",
         }) {
        EXPECT_FALSE(read_signed_in(text).has_value()) << text;
    }
}

TEST(ReadMe, DropsFurtherKeys) {
    const auto me = read_me(R"({"id": 4, "battletag": "Hero#1234", "avatar": {"url": "x"}})");
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->battletag, "Hero#1234");
    EXPECT_FALSE(read_me(R"({"battletag": ["Hero#1234"]})").has_value());
    EXPECT_FALSE(read_me("[]").has_value());
}

TEST(ReadUploadStatus, ReadsEveryNamedKey) {
    const auto status = read_upload_status(R"({
        "id": "u1", "status": "processed", "url": "https://site.example/api/uploads/u1",
        "charactersCount": 18446744073709551615,
        "rejections": {"stale": 2, "bad": 1, "stale": 3},
        "conflicts": [{"guid": "Player-1-0A", "name": "Hero", "reason": "owned", "extra": true}],
        "error": "partly"})");
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->id, "u1");
    EXPECT_EQ(status->status, "processed");
    EXPECT_EQ(status->url, "https://site.example/api/uploads/u1");
    EXPECT_EQ(status->characters_count, 18446744073709551615u);
    EXPECT_EQ(status->rejections, (std::map<std::string, std::uint64_t>{{"bad", 1}, {"stale", 3}}));
    ASSERT_EQ(status->conflicts.size(), 1u);
    EXPECT_EQ(status->conflicts[0].guid, "Player-1-0A");
    EXPECT_EQ(status->conflicts[0].name, "Hero");
    EXPECT_EQ(status->conflicts[0].reason, "owned");
    EXPECT_EQ(status->error, "partly");
    EXPECT_TRUE(status->extra.empty());
}

// The keys it does not name go to the page as they came, each number of its own kind.
TEST(ReadUploadStatus, KeepsTheKeysItDoesNotNameWithTheirNumberKinds) {
    const auto status = read_upload_status(R"({
        "zeta": {"b": [1, 2.5]}, "id": "u1", "Zulu": "upper first", "status": "processed", "url": "u",
        "mid": 1, "big": 18446744073709551615, "neg": -9223372036854775808, "exp": 1e2,
        "huge": 18446744073709551616, "mid": [true, null], "error": null})");
    ASSERT_TRUE(status.has_value()) << status.error();
    using Kind = nlohmann::json::value_t;
    const std::map<std::string, std::pair<nlohmann::json, Kind>> expected = {
        {"Zulu", {"upper first", Kind::string}},
        {"big", {18446744073709551615u, Kind::number_unsigned}},
        {"exp", {100.0, Kind::number_float}},
        {"huge", {18446744073709551616.0, Kind::number_float}},
        {"mid", {nlohmann::json::parse("[true, null]"), Kind::array}},
        {"neg", {std::numeric_limits<std::int64_t>::min(), Kind::number_integer}},
        {"zeta", {nlohmann::json::parse(R"({"b": [1, 2.5]})"), Kind::object}},
    };
    ASSERT_EQ(status->extra.size(), expected.size());
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(status->extra.contains(key));
        EXPECT_EQ(status->extra.at(key), value.first);
        EXPECT_EQ(status->extra.at(key).type(), value.second);
    }
    EXPECT_EQ(status->extra.at("zeta")["b"][1].type(), Kind::number_float);
}

TEST(ReadUploadStatus, NullErrorIsNoError) {
    const auto status = read_upload_status(R"({"id": "u1", "status": "pending", "url": "u", "error": null})");
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->error.has_value());
}

TEST(ReadUploadStatus, RefusesBrokenRecords) {
    for (const char* text : {
             R"({"id": 17, "status": "pending", "url": "u"})",
             R"({"status": "pending", "url": "u"})",
             R"({"id": "u1", "url": "u"})",
             R"({"id": "u1", "status": "pending"})",
             R"({"id": "u1", "status": "pending", "status": "processed", "url": "u"})",
             R"({"id": "u1", "status": "pending", "url": "u", "charactersCount": 2.0})",
             R"({"id": "u1", "status": "pending", "url": "u", "charactersCount": -1})",
             R"({"id": "u1", "status": "pending", "url": "u", "charactersCount": null})",
             R"({"id": "u1", "status": "pending", "url": "u", "rejections": null})",
             R"({"id": "u1", "status": "pending", "url": "u", "rejections": {"a": -1}})",
             R"({"id": "u1", "status": "pending", "url": "u", "conflicts": null})",
             R"({"id": "u1", "status": "pending", "url": "u", "conflicts": [{"guid": "g", "name": "n"}]})",
             R"({"id": "u1", "status": "pending", "url": "u", "error": 3})",
             R"(["u1", "pending", "u"])",
         }) {
        EXPECT_FALSE(read_upload_status(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace brondal::core
