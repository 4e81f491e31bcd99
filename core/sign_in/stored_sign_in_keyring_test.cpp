// The account check against a gnome-keyring that restarts, or comes back locked, while the page asks for
// the account. Each process gets a session bus of its own before anything talks to D-Bus.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/error_of.hpp"
#include "core/sign_in/stored_sign_in.hpp"
#include "platform/testing/private_keyring.hpp"
#include "platform/testing/temp_folder.hpp"
#include "sources/registry.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using platform::testing::KeyringDaemon;

const AccountStatus SIGNED_IN{true, "Ann#1234", false};
const AccountStatus SIGNED_OUT{false, std::nullopt, false};
const std::string LOCKED_TEXT = "The keychain is locked. Unlock it to use your sign-in.";

// What an upload meets first: the request for the site's sync state, with the client of this moment.
std::string sync_state_answer(AppState& state) {
    ApiClient client = make_api_client(state);
    auto fetched = fetch_sync_state(client, *sources::find_source(state.sources, "stats"));
    return fetched ? "fetched" : fetched.error().to_text();
}

class GetAccountKeyringFlicker : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus = new platform::testing::PrivateSessionBus; }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        site.on("GET", "/api/me", brondal::tests::json_response(200, R"({"battletag":"Ann#1234"})"));
        ASSERT_TRUE(keyring.start());
        ASSERT_TRUE(store->write(*sign_in_entry(site.url()), "tok-1"));
        ASSERT_EQ(get_account(state), SIGNED_IN);
    }

    static Settings settings_for(const std::string& server_url) {
        Settings settings;
        settings.serverUrl = server_url;
        return settings;
    }

    static platform::testing::PrivateSessionBus* bus;
    brondal::testing::TempFolder home;
    KeyringDaemon keyring{*bus, home.path()};
    brondal::tests::FakeSite site;
    std::unique_ptr<platform::CredentialStore> store = platform::make_system_credential_store();
    AppState state{sources::all_sources(), "/nonexistent/settings.json", settings_for(site.url()), *store};
};

platform::testing::PrivateSessionBus* GetAccountKeyringFlicker::bus = nullptr;

TEST_F(GetAccountKeyringFlicker, AKeyringRestartingOverAndOverNeverSignsTheUserOut) {
    constexpr int RESTARTS = 30;
    std::atomic<bool> restarting = true;
    std::thread restarter([&] {
        for (int i = 0; i < RESTARTS; ++i)
            EXPECT_TRUE(keyring.restart());
        restarting = false;
    });
    int asked = 0;
    while (restarting) {
        const AccountStatus status = get_account(state);
        EXPECT_TRUE(status.signedIn || status.offline) << "a signed-out answer after " << asked;
        ++asked;
    }
    restarter.join();
    EXPECT_GT(asked, 0);
    EXPECT_EQ(load_sign_in(*store, site.url()).value_or(std::nullopt), "tok-1");
    EXPECT_EQ(get_account(state), SIGNED_IN);
}

// Until the user unlocks it, the keyring shows none of its items: that is no proof of a sign-out.
TEST_F(GetAccountKeyringFlicker, AKeyringThatComesBackLockedKeepsTheSignIn) {
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    EXPECT_FALSE(get_account(state).signedIn);
    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(get_account(state), SIGNED_IN);
}

// The program starts while the keyring is gone, or back but locked: the account check says what is
// true, never that the user is signed out, and so does an upload; once the keyring answers, the account
// is back without a new sign-in.
TEST_F(GetAccountKeyringFlicker, AKeyringGoneOrLockedAtStartIsSaidAndTheAccountComesBackWithIt) {
    struct Case {
        const char* name;
        std::function<bool()> take_away;
        std::string sentence_start;
    };
    const std::vector<Case> cases = {
        {"gone", [&] { return keyring.crash(); }, "Couldn't reach the keychain: "},
        {"locked", [&] { return keyring.restart(KeyringDaemon::Start::Locked); }, LOCKED_TEXT},
    };
    site.on("GET", "/api/sync-state", brondal::tests::json_response(200, "null"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.take_away());
        auto started_store = platform::make_system_credential_store();
        AppState started{sources::all_sources(), "/nonexistent/settings.json", settings_for(site.url()),
                         *started_store};
        const std::size_t asked = site.requests().size();
        const AccountStatus status = get_account(started);
        EXPECT_FALSE(status.signedIn);
        EXPECT_EQ(status.battletag, std::nullopt);
        EXPECT_TRUE(status.offline);
        const std::string sentence = status.keychainError.value_or("");
        EXPECT_TRUE(sentence.starts_with(c.sentence_start) && sentence.ends_with(".")) << sentence;
        EXPECT_EQ(sync_state_answer(started), sentence);
        EXPECT_EQ(site.requests().size(), asked);

        ASSERT_TRUE(keyring.restart());
        EXPECT_EQ(get_account(started), SIGNED_IN);
        EXPECT_EQ(sync_state_answer(started), "fetched");
        EXPECT_EQ(load_sign_in(*started_store, site.url()).value_or(std::nullopt), "tok-1");
    }
}

// The user signs out while the keyring is locked: the sign-out is never done with the token stored,
// neither an upload under way nor a later one sends the token, and once the keyring is unlocked the next
// account check removes it.
TEST_F(GetAccountKeyringFlicker, ASignOutOnALockedKeyringIsNeverDoneWhileTheTokenStaysStored) {
    site.on("GET", "/api/sync-state", brondal::tests::json_response(200, "null"));
    ApiClient under_way = make_api_client(state);
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    EXPECT_EQ(error_of(withdraw_sign_in(state)).to_text(), "The keychain is locked");
    EXPECT_EQ(get_account(state).keychainError,
              "The keychain is locked, so signing out isn't finished. Unlock it to finish.");

    ASSERT_TRUE(keyring.restart());
    ASSERT_EQ(load_sign_in(*store, site.url()).value_or(std::nullopt), "tok-1");
    const std::size_t asked = site.requests().size();
    EXPECT_EQ(error_of(fetch_sync_state(under_way, *sources::find_source(state.sources, "stats"))).to_text(),
              std::string(SIGNED_OUT_TEXT));
    EXPECT_EQ(sync_state_answer(state), SIGNED_OUT_TEXT);
    EXPECT_EQ(site.requests().size(), asked) << "nothing sent with the token";

    EXPECT_EQ(get_account(state), SIGNED_OUT);
    EXPECT_EQ(load_sign_in(*store, site.url()).value_or("read failed"), std::nullopt);
    EXPECT_EQ(site.requests().size(), asked);
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    EXPECT_EQ(get_account(state), SIGNED_OUT) << "the sign-out is finished";
}

}  // namespace
}  // namespace brondal::core
