// The account check against a gnome-keyring that restarts, or comes back locked, while the page asks for
// the account. Each process gets a session bus of its own before anything talks to D-Bus.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/sign_in/stored_sign_in.hpp"
#include "platform/testing/private_keyring.hpp"
#include "platform/testing/temp_folder.hpp"
#include "tests/fake_site.hpp"

namespace brondal::core {
namespace {

using platform::testing::KeyringDaemon;

constexpr AccountStatus SIGNED_IN{true, "Ann#1234", false};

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
    AppState state{sources::SourceList{}, "/nonexistent/settings.json", settings_for(site.url()), *store};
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
    EXPECT_EQ(load_sign_in(*store, site.url()), "tok-1");
    EXPECT_EQ(get_account(state), SIGNED_IN);
}

// Until the user unlocks it, the keyring shows none of its items: that is no proof of a sign-out.
TEST_F(GetAccountKeyringFlicker, AKeyringThatComesBackLockedKeepsTheSignIn) {
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    EXPECT_FALSE(get_account(state).signedIn);
    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(get_account(state), SIGNED_IN);
}

}  // namespace
}  // namespace brondal::core
