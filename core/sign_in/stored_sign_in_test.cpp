#include "core/sign_in/stored_sign_in.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/error_of.hpp"
#include "core/testing/test_state.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using platform::CredentialError;

std::string target_of(const std::string& server_url) {
    return server_url + ".com.brondal.uploader";
}

class GetAccountTest : public ::testing::Test {
  protected:
    GetAccountTest() {
        EXPECT_TRUE(
            update_settings(test.state(), [&](Settings& settings) { settings.serverUrl = site.url(); }));
    }

    void store_token(const std::string& server_url, const std::string& token) {
        ASSERT_TRUE(test.credentials.write(*sign_in_entry(server_url), token));
    }
    bool token_stored(const std::string& server_url) {
        return load_sign_in(test.credentials, server_url).value_or(std::nullopt).has_value();
    }

    brondal::tests::FakeSite site;
    testing::TestState test;
};

TEST_F(GetAccountTest, AnswerFollowsWhatTheSiteSaid) {
    struct Case {
        brondal::tests::FakeResponse answer;
        AccountStatus expected;
        bool token_kept;
    };
    const std::vector<Case> cases = {
        {brondal::tests::json_response(200, R"({"battletag":"Ann#1234"})"), {true, "Ann#1234", false}, true},
        {brondal::tests::json_response(401, ""), {false, std::nullopt, false}, false},
        {brondal::tests::json_response(403, R"({"message":"no"})"), {false, std::nullopt, false}, false},
        {brondal::tests::json_response(500, "<html>"), {true, std::nullopt, true}, true},
        {brondal::tests::json_response(429, ""), {true, std::nullopt, true}, true},
        {brondal::tests::json_response(400, ""), {true, std::nullopt, true}, true},
        {brondal::tests::json_response(413, ""), {true, std::nullopt, true}, true},
        {brondal::tests::json_response(422, ""), {true, std::nullopt, true}, true},
        {brondal::tests::json_response(200, R"({"name":"Ann"})"), {true, std::nullopt, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer.status) + " " + c.answer.body);
        store_token(site.url(), "tok-1");
        site.on("GET", "/api/me", c.answer);

        const AccountStatus status = get_account(test.state());
        EXPECT_EQ(status.signedIn, c.expected.signedIn);
        EXPECT_EQ(status.battletag, c.expected.battletag);
        EXPECT_EQ(status.offline, c.expected.offline);
        EXPECT_EQ(token_stored(site.url()), c.token_kept);
    }
    for (const auto& request : site.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
}

TEST_F(GetAccountTest, NothingStoredSendsNothing) {
    const AccountStatus status = get_account(test.state());
    EXPECT_FALSE(status.signedIn);
    EXPECT_FALSE(status.offline);
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(GetAccountTest, UnreachableSiteKeepsTheToken) {
    std::string closed_url;
    {
        brondal::tests::FakeSite gone;
        closed_url = gone.url();
    }
    ASSERT_TRUE(update_settings(test.state(), [&](Settings& settings) { settings.serverUrl = closed_url; }));
    store_token(closed_url, "tok-1");
    const AccountStatus status = get_account(test.state());
    EXPECT_TRUE(status.signedIn);
    EXPECT_TRUE(status.offline);
    EXPECT_TRUE(token_stored(closed_url));
}

TEST_F(GetAccountTest, SignedOutRemovesTheEntryOfTheAddressAskedAbout) {
    const std::string other = "https://other.example";
    store_token(site.url(), "tok-1");
    store_token(other, "tok-2");
    // The user switches to another site while the request is under way.
    site.on("GET", "/api/me", [&](const brondal::tests::RecordedRequest&) {
        EXPECT_TRUE(update_settings(test.state(), [&](Settings& settings) { settings.serverUrl = other; }));
        return brondal::tests::json_response(401, "");
    });
    const AccountStatus status = get_account(test.state());
    EXPECT_FALSE(status.signedIn);
    EXPECT_FALSE(token_stored(site.url()));
    EXPECT_TRUE(token_stored(other));
    EXPECT_EQ(test.credentials.contents()->removed, std::vector<std::string>{target_of(site.url())});
}

// A read that fails says nothing of what is stored, unless it found nothing or a secret that is no
// token: only that is removed. The removal itself would work: the store flickers between the calls.
TEST_F(GetAccountTest, OnlyAnEntryOfNoUseIsRemovedWhenTheReadFails) {
    struct Case {
        CredentialError read_failure;
        AccountStatus expected;
        bool token_kept;
    };
    const std::vector<Case> cases = {
        {{CredentialError::Kind::Locked, {}, 0},
         {false, std::nullopt, true, "The keychain is locked. Unlock it to use your sign-in."},
         true},
        {{CredentialError::Kind::StoreUnavailable, "no bus.", 0},
         {false, std::nullopt, true, "Couldn't reach the keychain: no bus."},
         true},
        {{CredentialError::Kind::StoreUnavailable, {}, 0},
         {false, std::nullopt, true, "Couldn't reach the keychain."},
         true},
        {{CredentialError::Kind::StoreFailure, "timed out", 0},
         {false, std::nullopt, true, "The keychain couldn't read your sign-in: timed out."},
         true},
        {{CredentialError::Kind::BadEncoding, {}, 0}, {false, std::nullopt, false}, false},
        {{CredentialError::Kind::NoCredential, {}, 0}, {false, std::nullopt, false}, true},
    };
    site.on("GET", "/api/me", brondal::tests::json_response(200, R"({"battletag":"Ann#1234"})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read_failure.to_text());
        store_token(site.url(), "tok-1");
        test.credentials.contents()->read_failure = c.read_failure;
        const std::size_t asked = site.requests().size();
        EXPECT_EQ(get_account(test.state()), c.expected);
        EXPECT_EQ(site.requests().size(), asked) << "no token was read to send";

        test.credentials.contents()->read_failure.reset();
        EXPECT_EQ(token_stored(site.url()), c.token_kept);
        // The store came back: what it kept signs the user in again.
        if (c.token_kept) {
            EXPECT_EQ(get_account(test.state()), (AccountStatus{true, "Ann#1234", false}));
        }
    }
    const std::vector<std::string> removed = {target_of(site.url())};
    EXPECT_EQ(test.credentials.contents()->removed, removed) << "the undecodable one alone";
}

// The keychain tells the account check that the token is stored, then fails as the site is asked
// whether it still takes it: the answer says what the keychain said, not what the token was.
TEST_F(GetAccountTest, AKeychainThatFailsAfterTheSiteFailedSaysSo) {
    store_token(site.url(), "tok-1");
    site.on("GET", "/api/me", [&](const brondal::tests::RecordedRequest&) {
        test.credentials.contents()->read_failure = CredentialError{CredentialError::Kind::Locked, {}, 0};
        return brondal::tests::json_response(500, "down");
    });
    EXPECT_EQ(
        get_account(test.state()),
        (AccountStatus{false, std::nullopt, true, "The keychain is locked. Unlock it to use your sign-in."}));
    test.credentials.contents()->read_failure.reset();
    EXPECT_TRUE(token_stored(site.url()));
}

TEST_F(GetAccountTest, AStoreThatCannotBeReachedKeepsTheEntryAndSaysSo) {
    store_token(site.url(), "tok-1");
    test.credentials.contents()->failure =
        CredentialError{CredentialError::Kind::StoreUnavailable, "locked", 0};
    const AccountStatus status = get_account(test.state());
    EXPECT_FALSE(status.signedIn);
    EXPECT_TRUE(status.offline);
    EXPECT_EQ(status.keychainError, "Couldn't reach the keychain: locked.");
    EXPECT_TRUE(site.requests().empty());
    test.credentials.contents()->failure.reset();
    EXPECT_TRUE(token_stored(site.url()));
}

// The keychain is locked as the user signs out, so the token stays stored: the sign-out says so, the
// account check says the sign-out isn't finished, no client sends the token, and once the keychain
// lets go the next account check removes it, with no request to the site.
TEST_F(GetAccountTest, ASignOutTheKeychainCannotFinishIsFinishedWhenItLetsGo) {
    store_token(site.url(), "tok-1");
    store_token("https://other.example", "tok-2");
    ApiClient under_way = make_api_client(test.state());
    test.credentials.contents()->failure = CredentialError{CredentialError::Kind::Locked, {}, 0};
    EXPECT_EQ(error_of(withdraw_sign_in(test.state())).kind, CredentialError::Kind::Locked);
    const AccountStatus unfinished{
        false, std::nullopt, true,
        "The keychain is locked, so signing out isn't finished. Unlock it to finish."};
    EXPECT_EQ(get_account(test.state()), unfinished);

    test.credentials.contents()->failure.reset();
    ASSERT_TRUE(token_stored(site.url()));
    ApiClient after = make_api_client(test.state());
    for (ApiClient* client : {&under_way, &after}) {
        auto authorized = client->authorize(Request{Method::Get, client->api_url("/me"), {}, {}});
        EXPECT_TRUE(error_of(authorized).is<ApiError::SignedOut>());
    }
    EXPECT_EQ(get_account(test.state()), (AccountStatus{false, std::nullopt, false}));
    EXPECT_FALSE(token_stored(site.url()));
    EXPECT_TRUE(token_stored("https://other.example"));
    EXPECT_TRUE(site.requests().empty());
    // Finished, the sign-out has nothing more to wait for, even when the keychain is locked again.
    test.credentials.contents()->failure = CredentialError{CredentialError::Kind::Locked, {}, 0};
    EXPECT_EQ(get_account(test.state()), (AccountStatus{false, std::nullopt, false}));
}

// The user signs out while the site is answering an account check that began before: the check answers
// signed out, not with the account the site names.
TEST_F(GetAccountTest, ASignOutWhileTheSiteAnswersOutweighsTheAnswer) {
    store_token(site.url(), "tok-1");
    site.on("GET", "/api/me", [&](const brondal::tests::RecordedRequest&) {
        EXPECT_TRUE(withdraw_sign_in(test.state()));
        return brondal::tests::json_response(200, R"({"battletag":"Ann#1234"})");
    });
    EXPECT_EQ(get_account(test.state()), (AccountStatus{false, std::nullopt, false}));
    EXPECT_FALSE(token_stored(site.url()));
}

// The user signs out while a sign-in is storing its token, and the keychain has nothing to remove yet: the
// token stored after that is never sent, and the next account check removes it, so that the next start is
// not signed in again.
TEST_F(GetAccountTest, ATokenStoredAfterTheSignOutsRemovalIsRemovedToo) {
    const SignOuts::Ticket storing = test.state().sign_outs.begin_sign_in(site.url());
    ASSERT_TRUE(withdraw_sign_in(test.state()));
    store_token(site.url(), "tok-new");
    test.state().sign_outs.finish_sign_in(storing);
    EXPECT_EQ(get_account(test.state()), (AccountStatus{false, std::nullopt, false}));
    EXPECT_FALSE(token_stored(site.url()));
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(GetAccountTest, ASignOutOfAnAddressWithNoEntryOrNothingStoredIsDone) {
    EXPECT_TRUE(withdraw_sign_in(test.state()));
    ASSERT_TRUE(update_settings(
        test.state(), [&](Settings& settings) { settings.serverUrl = "https://" + std::string(600, 'x'); }));
    EXPECT_TRUE(withdraw_sign_in(test.state()));
}

TEST(SignInEntry, AddressTooLongForTheStoreHasNoEntry) {
    testing::MemoryCredentialStore store;
    const std::string longest(513, 'a');
    ASSERT_TRUE(sign_in_entry(longest));
    EXPECT_EQ(sign_in_entry(longest)->target(), target_of(longest));
    EXPECT_FALSE(sign_in_entry(longest + "a"));
    EXPECT_EQ(load_sign_in(store, longest + "a").value_or("read failed"), std::nullopt);
}

// Against the session's real Secret Service (the suite runs under scripts/with-keyring).
TEST(GetAccountKeyring, SignedOutRemovesTheStoredCredential) {
    brondal::tests::FakeSite site;
    site.on("GET", "/api/me", brondal::tests::json_response(401, ""));
    auto store = platform::make_system_credential_store();
    const auto entry = sign_in_entry(site.url());
    ASSERT_TRUE(store->write(*entry, "tok-keyring"));
    EXPECT_EQ(load_sign_in(*store, site.url()).value_or(std::nullopt), "tok-keyring");

    Settings settings;
    settings.serverUrl = site.url();
    AppState state(sources::SourceList{}, "/nonexistent/settings.json", settings, *store);
    const AccountStatus status = get_account(state);
    EXPECT_FALSE(status.signedIn);
    ASSERT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(site.requests()[0].header("Authorization"), "Bearer tok-keyring");
    EXPECT_EQ(error_of(store->read(*entry)).kind, CredentialError::Kind::NoCredential);
}

}  // namespace
}  // namespace brondal::core
