/*
 * Drives invoke_handler through a test app whose desktop, credential store and settings file live
 * under a temp folder. A reply book records each answer with the call number given to the message.
 * Tests cover argument errors in the bridge's wording, exact name matching, one answer per call,
 * failures that run out of memory, overlapping tasks, and a main-thread command answered while a
 * sign-in waits. Task commands answer only once their tasks end, so most tests read answers
 * through settled(). Some tests name a fake site as the server and store a token for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/testing/recording_reply.hpp"
#include "app/testing/test_app.hpp"
#include "core/api/api_error.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "core/state/app_state.hpp"
#include "core/state/shell.hpp"
#include "core/state/task_failure.hpp"
#include "platform/testing/temp_folder.hpp"
#include "tests/fake_site.hpp"

namespace brondal::app {
namespace {

using testing::ReplyAnswer;
using testing::ReplyBook;
using testing::TestApp;

class DispatcherTest : public ::testing::Test {
  protected:
    DispatcherTest() { test.setup(); }

    // `call` tags the reply, so that answers finishing out of order can be matched to their case.
    bool invoke(std::string name, std::string arguments = "{}", int call = 0) {
        CommandMessage message = book.message(std::move(name), std::move(arguments), call);
        return invoke_handler(test.app, message);
    }
    // Every answer, once every task has ended.
    std::vector<ReplyAnswer> settled() {
        // Task commands answer on workers, so their answers exist only after every task has ended.
        test.finish_tasks();
        return book.answers();
    }
    // Points the server URL at the fake site and stores the token under that site's sign-in entry,
    // so commands run signed in.
    void use_site(const std::string& token) {
        ASSERT_TRUE(
            core::update_settings(test.state(), [&](core::Settings& s) { s.serverUrl = site.url(); }));
        ASSERT_TRUE(test.credentials->write(*core::sign_in_entry(site.url()), token));
    }
    // A guild file of the account in an install folder that the settings name.
    std::filesystem::path add_guild_file(const std::string& account) {
        const std::filesystem::path install = test.root() / "games";
        const std::filesystem::path file =
            install / "_retail_" / "WTF" / "Account" / account / "SavedVariables" / "Brondal_Guild.lua";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "BrondalGuildDB = nil\n";
        // Replaces the whole list of extra folders with this one install folder.
        EXPECT_TRUE(
            core::update_settings(test.state(), [&](core::Settings& s) { s.extraFolders = {install}; }));
        return file;
    }

    brondal::tests::FakeSite site;
    TestApp test;
    ReplyBook book;
};

// Covers missing keys, every wrong JSON type, non-object payloads (an array, null), the case of
// key names, and which key is reported first. For example, {"guid":"g","included":"no"} reports
// the missing `source` rather than the wrong `included`, since keys are read in order. Numbers
// keep their JSON form in the text, as 2.0 and 1e+300 show.
TEST_F(DispatcherTest, ArgumentErrorsInTheBridgesWording) {
    struct Case {
        std::string command;
        std::string arguments;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"add_folder", "{}",
         "invalid args `path` for command `add_folder`: command add_folder missing required key path"},
        {"add_folder", "[\"/wow\"]",
         "invalid args `path` for command `add_folder`: command add_folder missing required key path"},
        {"remove_folder", "null",
         "invalid args `path` for command `remove_folder`: command remove_folder missing required key path"},
        {"remove_folder", R"({"path":["/wow"]})",
         "invalid args `path` for command `remove_folder`: invalid type: sequence, expected path string"},
        {"set_auto_upload", R"({"enabled":1})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: integer `1`, expected a "
         "boolean"},
        {"set_auto_upload", R"({"enabled":null})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: null, expected a boolean"},
        {"set_auto_upload", R"({"enabled":"true"})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: string \"true\", expected a "
         "boolean"},
        {"set_auto_upload", R"({"enabled":-3})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: integer `-3`, expected a "
         "boolean"},
        {"set_auto_upload", R"({"enabled":18446744073709551615})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: integer "
         "`18446744073709551615`, expected a boolean"},
        {"set_auto_upload", R"({"enabled":1.5})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: floating point `1.5`, expected "
         "a boolean"},
        {"set_auto_upload", R"({"enabled":2.0})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: floating point `2.0`, expected "
         "a boolean"},
        {"set_auto_upload", R"({"enabled":1e300})",
         "invalid args `enabled` for command `set_auto_upload`: invalid type: floating point `1e+300`, "
         "expected a boolean"},
        {"set_start_at_login", R"({"enabled":{"on":true}})",
         "invalid args `enabled` for command `set_start_at_login`: invalid type: map, expected a boolean"},
        {"set_server_url", R"({"url":false})",
         "invalid args `url` for command `set_server_url`: invalid type: boolean `false`, expected a string"},
        {"set_server_url", R"({"URL":"https://x"})",
         "invalid args `url` for command `set_server_url`: command set_server_url missing required key url"},
        {"set_character_included", R"({"source":"stats","guid":7,"included":true})",
         "invalid args `guid` for command `set_character_included`: invalid type: integer `7`, expected a "
         "string"},
        {"set_character_included", R"({"source":"stats"})",
         "invalid args `guid` for command `set_character_included`: command set_character_included missing "
         "required key guid"},
        {"set_character_included", R"({"guid":"g","included":"no"})",
         "invalid args `source` for command `set_character_included`: command set_character_included missing "
         "required key source"},
        {"set_character_included", R"({"source":"stats","guid":"g","included":0})",
         "invalid args `included` for command `set_character_included`: invalid type: integer `0`, expected "
         "a boolean"},
        {"upload", R"({"paths":"C:\\Games\\a.lua"})",
         R"(invalid args `paths` for command `upload`: invalid type: string "C:\\Games\\a.lua", expected a sequence)"},
        {"upload", R"({"paths":"say \"hi\"\n\u0001é"})",
         "invalid args `paths` for command `upload`: invalid type: string \"say \\\"hi\\\"\\n\\u0001é\", "
         "expected a sequence"},
        {"upload", R"({"paths":["/a.lua",3]})",
         "invalid args `paths` for command `upload`: invalid type: integer `3`, expected path string"},
        {"upload", R"({"paths":[null]})",
         "invalid args `paths` for command `upload`: invalid type: null, expected path string"},
        {"upload", "{}",
         "invalid args `paths` for command `upload`: command upload missing required key paths"},
    };
    // All calls are made first and answered later. Call number i indexes its case.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(invoke(cases[i].command, cases[i].arguments, static_cast<int>(i)));
    const std::vector<ReplyAnswer> answers = settled();
    ASSERT_EQ(answers.size(), cases.size());
    for (const ReplyAnswer& answer : answers) {
        EXPECT_FALSE(answer.resolved);
        // Upload cases are tasks and may finish in any order, so each answer is matched by its
        // call.
        EXPECT_EQ(answer.text, cases[static_cast<std::size_t>(answer.call)].reason);
    }
    // No body ran: nothing was written.
    EXPECT_FALSE(std::filesystem::exists(test.settings_path()));
}

// A bytes payload has no keys, so each command that reads one fails on its first key.
TEST_F(DispatcherTest, ABytesPayloadHasNoKeys) {
    for (const std::string name : {"add_folder", "upload"}) {
        const std::string key = name == "upload" ? "paths" : "path";
        CommandMessage message = book.bytes_message(name, {1, 2, 3});
        EXPECT_TRUE(invoke_handler(test.app, message));
        const auto answers = settled();
        ASSERT_FALSE(answers.empty());
        // Answers pile up across rounds, so back() is this round's.
        EXPECT_EQ(answers.back().text, "invalid args `" + key + "` for command `" + name + "`: command " +
                                           name + " expected a value for key " + key +
                                           " but the IPC call used a bytes payload");
    }
    // A command without page keys never looks at its arguments.
    CommandMessage message = book.bytes_message("get_account", {1});
    EXPECT_TRUE(invoke_handler(test.app, message));
    // The fresh app stores no token, so the account record shows signed out.
    EXPECT_EQ(settled().back().text,
              R"({"signedIn":false,"battletag":null,"offline":false,"keychainError":null})");
}

TEST_F(DispatcherTest, OnlyExactNamesAreTaken) {
    for (const std::string& name :
         std::vector<std::string>{"get_overviews", "Upload", "upload ", " upload", "", "uploa", "sign_in",
                                  "set_character_included_", "get-overview", "GET_ACCOUNT",
                                  "set_character_includes", std::string(23, 'x')}) {
        CommandMessage message = book.message(name);
        EXPECT_FALSE(invoke_handler(test.app, message)) << name;
        // A refused message keeps its reply, for the caller to answer.
        EXPECT_NE(message.reply, nullptr) << name;
    }
    // Unknown names produce no answer at all.
    EXPECT_TRUE(settled().empty());
}

TEST_F(DispatcherTest, EveryCommandAnswersExactlyOnce) {
    // sign_in_finish before sign_in_start, so that it finds nothing to wait for. The update check is left
    // out: it asks the update host, and its own tests run it against a local one.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"sign_in_finish", "{}"},
        {"upload", R"({"paths":[]})"},
        {"preview", "{}"},
        {"get_account", "{}"},
        {"sign_in_start", "{}"},
        {"sign_in_cancel", "{}"},
        {"sign_out", "{}"},
        {"get_overview", "{}"},
        {"add_folder", R"({"path":"/nowhere"})"},
        {"remove_folder", R"({"path":"/nowhere"})"},
        {"set_server_url", R"({"url":"https://example.test"})"},
        {"set_auto_upload", R"({"enabled":false})"},
        {"set_character_included", R"({"source":"stats","guid":"Player-1-0A","included":true})"},
        {"get_background", "{}"},
        {"set_start_at_login", R"({"enabled":false})"},
        {"open_my_data", "{}"},
        {"install_update", "{}"},
    };
    // Each command finishes before the next starts, so sign_in_finish really runs before
    // sign_in_start.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_TRUE(invoke(commands[i].first, commands[i].second, static_cast<int>(i))) << commands[i].first;
        test.finish_tasks();
    }
    std::vector<int> calls(commands.size(), 0);
    for (const ReplyAnswer& answer : settled())
        ++calls.at(static_cast<std::size_t>(answer.call));
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(calls[i], 1) << commands[i].first;
}

TEST_F(DispatcherTest, CoreCommandsAnswerTheirRecordsAndIgnoreExtraKeys) {
    use_site("tok");
    site.on("GET", "/api/me", brondal::tests::json_response(200, R"({"battletag":"Ann#1234"})"));
    // Keys no command reads are ignored, even a key that another command reads (`paths`).
    EXPECT_TRUE(invoke("get_account", R"({"unused":1,"paths":"x"})", 1));
    EXPECT_TRUE(invoke("preview", R"({"extra":[1,2]})", 2));
    EXPECT_TRUE(invoke("sign_in_finish", "{}", 3));
    auto answers = settled();
    // Tasks finish in any order, so sort by call before indexing.
    std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.call < b.call; });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].text,
              R"({"signedIn":true,"battletag":"Ann#1234","offline":false,"keychainError":null})");
    EXPECT_TRUE(answers[1].resolved);
    EXPECT_EQ(answers[1].text,
              R"({"files":[],"sources":[{"id":"stats","title":"Stats"},{"id":"guild","title":"Guild"},)"
              R"({"id":"fishing","title":"Fishing"}],"comparedWithSite":true})");
    // A finish with no started sign-in rejects at once instead of waiting.
    EXPECT_FALSE(answers[2].resolved);
    EXPECT_EQ(answers[2].text, "Start signing in first.");
}

// The keychain is locked as the page asks for the account and the user signs out: the page hears what is
// true at each step, and once the keychain is unlocked, that the sign-out is finished.
TEST_F(DispatcherTest, ALockedKeychainIsAnsweredInTheAccountRecordAndTheSignOut) {
    use_site("tok");
    int calls = 0;
    // Runs one command to its end and returns the newest answer.
    const auto answer_of = [&](const std::string& command) {
        EXPECT_TRUE(invoke(command, "{}", ++calls));
        const auto answers = settled();
        return answers.empty() ? std::string("no answer") : answers.back().text;
    };
    // Every call into the credential store now fails as locked.
    test.credentials->contents()->failure =
        platform::CredentialError{platform::CredentialError::Kind::Locked, {}, 0};
    EXPECT_EQ(answer_of("get_account"),
              R"({"signedIn":false,"battletag":null,"offline":true,)"
              R"("keychainError":"The keychain is locked. Unlock it to use your sign-in."})");
    // The sign-out fails at the keychain, but the next account record shows it as unfinished
    // rather than signed in.
    EXPECT_EQ(answer_of("sign_out"), "Couldn't remove the sign-in from the keychain: The keychain is locked");
    EXPECT_EQ(
        answer_of("get_account"),
        R"({"signedIn":false,"battletag":null,"offline":true,)"
        R"("keychainError":"The keychain is locked, so signing out isn't finished. Unlock it to finish."})");

    // Once the keychain is unlocked, this account lookup completes the pending sign-out and
    // empties the store.
    test.credentials->contents()->failure.reset();
    EXPECT_EQ(answer_of("get_account"),
              R"({"signedIn":false,"battletag":null,"offline":false,"keychainError":null})");
    EXPECT_TRUE(test.credentials->contents()->secrets.empty());
    // No request reached the site at any step, since a usable token was never read.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(DispatcherTest, TwoOverlappingTasksAreEachAnsweredOnce) {
    use_site("tok");
    // The site answers only once both requests are in, so the calls must run side by side.
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    site.on("GET", "/api/me", [&](const brondal::tests::RecordedRequest&) {
        std::unique_lock lock(mutex);
        ++waiting;
        arrived.notify_all();
        // Waits up to 30 seconds for the second request. A request left alone gets a 500, so
        // commands that ran one at a time fail the text check instead of hanging the test.
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return waiting >= 2; })) {
            return brondal::tests::json_response(500, "alone");
        }
        return brondal::tests::json_response(200, R"({"battletag":"Ann#1234"})");
    });
    EXPECT_TRUE(invoke("get_account", "{}", 1));
    EXPECT_TRUE(invoke("get_account", "{}", 2));
    const auto answers = settled();
    ASSERT_EQ(answers.size(), 2u);
    // Two distinct calls, each answered once.
    EXPECT_NE(answers[0].call, answers[1].call);
    for (const auto& answer : answers)
        EXPECT_EQ(answer.text,
                  R"({"signedIn":true,"battletag":"Ann#1234","offline":false,"keychainError":null})");
}

TEST_F(DispatcherTest, AMainThreadCommandIsAnsweredWhileASignInWaits) {
    EXPECT_TRUE(invoke("sign_in_start", "{}", 1));
    // The start resolves, and the browser was opened once.
    test.finish_tasks();
    ASSERT_EQ(book.answers().size(), 1u);
    ASSERT_TRUE(book.answers()[0].resolved) << book.answers()[0].text;
    EXPECT_EQ(test.desktop.record()->opened.size(), 1u);

    // The finish is a task that waits on the sign-in. get_background runs on the main thread and
    // answers while that task still waits.
    EXPECT_TRUE(invoke("sign_in_finish", "{}", 2));
    EXPECT_TRUE(invoke("get_background", "{}", 3));
    const auto now = book.answers();
    // Two answers: the start and get_background. The finish is still waiting.
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].call, 3);

    // Setting the cancel flag directly ends the finish's wait, and it rejects with the cancel
    // text.
    test.state().sign_in_cancelled = true;
    const auto answers = settled();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].call, 2);
    EXPECT_EQ(answers[2].text, "Sign-in cancelled.");
}

// Memory that runs out inside a command's work, on a task or on the main thread: the command answers with
// the text and the program goes on; the upload leaves no file marked as uploading.
TEST_F(DispatcherTest, ACommandWhoseWorkRunsOutOfMemoryAnswersWithAText) {
    use_site("tok");
    const std::filesystem::path file = add_guild_file("ACC1");
    // Makes the credential store's calls run out of memory, on tasks and on the main thread alike.
    test.credentials->contents()->out_of_memory = true;

    const std::vector<std::pair<std::string, std::string>> commands = {
        {"get_account", "{}"},
        {"upload", nlohmann::json{{"paths", {file.string()}}}.dump()},
        {"sign_out", "{}"},
    };
    // One after another: a sign-out withdraws the token before it touches the store, so an upload after
    // it would say that the uploader is signed out.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_TRUE(invoke(commands[i].first, commands[i].second, static_cast<int>(i))) << commands[i].first;
        test.finish_tasks();
    }
    auto answers = settled();
    std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.call < b.call; });
    ASSERT_EQ(answers.size(), commands.size());
    for (const ReplyAnswer& answer : answers) {
        SCOPED_TRACE(commands.at(static_cast<std::size_t>(answer.call)).first);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.text, core::OUT_OF_MEMORY_TEXT);
    }
    // The failed upload took its file out of the uploading set.
    EXPECT_TRUE(test.state().uploading.lock()->empty());

    test.credentials->contents()->out_of_memory = false;
    // A main-thread command right afterwards resolves, so the dispatcher goes on working.
    EXPECT_TRUE(invoke("get_background", "{}", 3));
    ASSERT_EQ(book.answers().size(), commands.size() + 1);
    EXPECT_TRUE(book.answers().back().resolved);
}

TEST_F(DispatcherTest, APathThatIsNotUtf8FailsTheWholeAnswer) {
    // The account folder's name holds the byte 0xff, which is not valid UTF-8.
    add_guild_file("ACC\xff");
    EXPECT_TRUE(invoke("preview"));
    const auto answers = settled();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].resolved);
    // The whole preview rejects; the file is not merely left out.
    EXPECT_EQ(answers[0].text, "path contains invalid UTF-8 characters");
}

// The words of the page's own rule: after a failed upload its script reloads the account when the error
// text includes them.
std::string page_reload_words() {
    // Joins every .js file in the page's asset folder and takes the quoted words of the first
    // `.includes("...")) await loadAccount(` it finds. Returns empty, with a test failure, when
    // there is none.
    std::string script;
    for (const auto& entry : std::filesystem::directory_iterator(BRONDAL_PAGE_ASSETS)) {
        if (entry.path().extension() == ".js") script += brondal::testing::read_file(entry.path());
    }
    const std::regex rule(R"rule(\.includes\("([^"]+)"\)\)\s*await\s+loadAccount\()rule");
    std::smatch match;
    if (!std::regex_search(script, match, rule)) {
        ADD_FAILURE() << "no reload rule in the script of " << BRONDAL_PAGE_ASSETS;
        return "";
    }
    return match[1].str();
}

TEST_F(DispatcherTest, ASignedOutUploadAnswersTheWordsOnWhichThePageReloadsTheAccount) {
    use_site("tok");
    // A 401 from the site tells the upload that the stored sign-in no longer works.
    site.on("GET", "/api/guild/sync-state", brondal::tests::json_response(401, ""));
    const std::filesystem::path file = add_guild_file("ACC");

    EXPECT_TRUE(invoke("upload", nlohmann::json{{"paths", {file.string()}}}.dump()));
    const auto answers = settled();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].resolved);
    const std::string words = page_reload_words();
    // The core's constant must match the words in the page's script, or the page would not reload
    // the account.
    EXPECT_EQ(words, core::SIGNED_OUT_WORDS);
    EXPECT_NE(answers[0].text.find(words), std::string::npos) << answers[0].text;
}

TEST_F(DispatcherTest, AnEventThatCannotBeWrittenIsNotSent) {
    // A path with the byte 0xff cannot be written as JSON text. The send reports false and emits
    // no event.
    core::UploadOutcome outcome{{"/games/\xff.lua"}, std::nullopt, "refused"};
    EXPECT_FALSE(test.app.shell().send_auto_upload_outcome(outcome));
    outcome.paths = {"/games/a.lua"};
    EXPECT_TRUE(test.app.shell().send_auto_upload_outcome(outcome));
    const auto events = test.desktop.record()->events;
    ASSERT_EQ(events.size(), 1u);
    // The one emitted event, in compact JSON, with a null result beside the error.
    EXPECT_EQ(events[0].payload.dump(), R"({"paths":["/games/a.lua"],"result":null,"error":"refused"})");
}

}  // namespace
}  // namespace brondal::app
