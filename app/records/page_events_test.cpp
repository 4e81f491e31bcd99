/*
 * Checks, against a FakeDesktop that records each emitted event, the name and payload text of
 * every event. Also checks that failures to write and failures to deliver both come back as
 * errors.
 */
#include "app/records/page_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/records/compact_json.hpp"
#include "app/testing/fake_desktop.hpp"

namespace brondal::app {
namespace {

using testing::FakeDesktop;

// Name and payload text of each delivered event.
std::vector<std::pair<std::string, std::string>> delivered(FakeDesktop& desktop) {
    // Events are compared as name and text pairs, in delivery order.
    std::vector<std::pair<std::string, std::string>> events;
    for (const auto& event : desktop.record()->events)
        events.emplace_back(event.name, event.payload.dump());
    return events;
}

TEST(PageEvents, EachEventCarriesItsPayload) {
    FakeDesktop desktop;
    ASSERT_TRUE(send_auto_upload_queued(desktop, 180));
    // An empty UploadSummary still writes every one of its keys, with empty arrays, a zero and an
    // empty object, as the expected text shows.
    ASSERT_TRUE(send_auto_upload_outcome(desktop, {{"/games/a.lua"}, core::UploadSummary{}, std::nullopt}));
    ASSERT_TRUE(send_auto_upload_changed(desktop, true));
    ASSERT_TRUE(send_auto_upload_changed(desktop, false));
    EXPECT_EQ(delivered(desktop),
              (std::vector<std::pair<std::string, std::string>>{
                  {"auto-upload-queued", "180"},
                  {"auto-upload",
                   R"({"paths":["/games/a.lua"],"result":{"paths":[],"statuses":[],"sentCharacters":0,)"
                   R"("sentSources":[],"sent":{},"warnings":[]},"error":null})"},
                  {"auto-upload-changed", "true"},
                  {"auto-upload-changed", "false"},
              }));
}

TEST(PageEvents, AnEventThatCannotBeWrittenOrDeliveredFails) {
    FakeDesktop desktop;
    // The 0xff byte makes the path invalid UTF-8, so writing fails before delivery and the event
    // record stays empty.
    const auto unwritable = send_auto_upload_outcome(desktop, {{"/games/\xff.lua"}, std::nullopt, "refused"});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), INVALID_PATH_TEXT);
    EXPECT_TRUE(desktop.record()->events.empty());

    // From here on, the fake's emit_event fails with "no page", and that text comes back unchanged
    // as the error.
    desktop.fail(FakeDesktop::Call::EmitEvent, "no page");
    const auto undelivered = send_auto_upload_queued(desktop, 5);
    ASSERT_FALSE(undelivered);
    EXPECT_EQ(undelivered.error(), "no page");
}

}  // namespace
}  // namespace brondal::app
