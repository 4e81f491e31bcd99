// The system store against a gnome-keyring that crashes and starts again while the store is in use. Each
// process gets a session bus of its own before anything talks to D-Bus, so these tests need no wrapper.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/error_of.hpp"
#include "platform/credential_store.hpp"
#include "platform/testing/private_keyring.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

using Kind = CredentialError::Kind;
using testing::KeyringDaemon;

std::string text_of(const Expected<void, CredentialError>& done) {
    return done ? "done" : done.error().to_text();
}

std::string text_of(const Expected<std::string, CredentialError>& read) {
    return read ? *read : read.error().to_text();
}

class KeyringRestart : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus = new testing::PrivateSessionBus; }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(keyring.start());
        ASSERT_EQ(text_of(store->write(entry, "before")), "done");
    }

    // Restarts the keyring before a write, a read and a remove in turn.
    void each_operation_after_a_restart();

    // The text of a store that finds no keyring at all.
    static std::string missing_store_text(const CredentialEntry& entry) {
        auto read = make_system_credential_store()->read(entry);
        return read ? "read a token" : read.error().to_text();
    }

    static testing::PrivateSessionBus* bus;
    brondal::testing::TempFolder home;
    KeyringDaemon keyring{*bus, home.path()};
    const CredentialEntry entry =
        CredentialEntry::create("com.brondal.uploader", "https://brondal.gg").value();
    std::unique_ptr<CredentialStore> store = make_system_credential_store();
};

testing::PrivateSessionBus* KeyringRestart::bus = nullptr;

// The default main context run on a thread of its own, as GTK runs it in the program: libsecret's
// connection then follows the keyring's name as it leaves and comes back, and asks the new keyring for
// a session it never opened.
class DefaultMainLoop {
  public:
    DefaultMainLoop() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
    DefaultMainLoop(const DefaultMainLoop&) = delete;
    DefaultMainLoop& operator=(const DefaultMainLoop&) = delete;
    ~DefaultMainLoop() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
    }

  private:
    GMainLoop* loop_;
    std::thread thread_;
};

void KeyringRestart::each_operation_after_a_restart() {
    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(text_of(store->write(entry, "after")), "done");
    EXPECT_EQ(text_of(store->read(entry)), "after");

    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(text_of(store->read(entry)), "after");

    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(text_of(store->remove(entry)), "done");
    auto removed = store->read(entry);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, Kind::NoCredential);
}

TEST_F(KeyringRestart, WriteReadAndRemoveEachWorkOnTheKeyringThatCameBack) {
    each_operation_after_a_restart();
}

TEST_F(KeyringRestart, WriteReadAndRemoveEachWorkOnTheKeyringThatCameBackWhileTheMainLoopRuns) {
    DefaultMainLoop main_loop;
    each_operation_after_a_restart();
}

TEST_F(KeyringRestart, ThreadsThatFindTheKeyringRestartedAllGoOn) {
    ASSERT_TRUE(keyring.restart());
    std::vector<std::future<std::string>> reads;
    for (int i = 0; i < 4; ++i) {
        reads.push_back(std::async(std::launch::async, [&] { return text_of(store->read(entry)); }));
    }
    for (auto& read : reads)
        EXPECT_EQ(read.get(), "before");
}

TEST_F(KeyringRestart, AKeyringGoneForGoodGivesTheTextsOfAMissingOne) {
    ASSERT_TRUE(keyring.crash());
    const std::string missing = missing_store_text(entry);
    EXPECT_TRUE(missing.starts_with("Couldn't access platform secure storage: ")) << missing;

    auto read = store->read(entry);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::StoreUnavailable);
    EXPECT_EQ(read.error().to_text(), missing);
    EXPECT_EQ(text_of(store->write(entry, "after")), missing);
    EXPECT_EQ(text_of(store->remove(entry)), missing);
}

TEST_F(KeyringRestart, AKeyringThatEndsDuringACallIsLookedForAgain) {
    testing::BusMonitor monitor(bus->address());
    keyring.freeze();
    auto read = std::async(std::launch::async, [&] { return text_of(store->read(entry)); });
    ASSERT_TRUE(monitor.wait_for("SearchItems", 1));
    ASSERT_TRUE(keyring.crash());
    // Had the store given up when the keyring left without answering, it would tell of that instead.
    EXPECT_EQ(read.get(), missing_store_text(entry));
}

TEST_F(KeyringRestart, EachWriteToALockedKeyringAsksOnceToUnlockIt) {
    testing::BusMonitor monitor(bus->address());
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    const testing::ConnectionPtr session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // No prompter runs on this bus, so the keyring dismisses each prompt as a user who refuses would.
    // The first write finds the connection stale as well, the second one a fresh connection.
    for (int prompts = 1; prompts <= 2; ++prompts) {
        auto written = store->write(entry, "after");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().to_text(), "The keychain is locked");
        ASSERT_TRUE(monitor.catch_up_with(session.get()));
        EXPECT_EQ(monitor.calls("Prompt"), prompts);
    }
}

// A locked keyring shows none of its items to a search: a read tells that apart from an empty keyring,
// without asking the user to unlock anything.
TEST_F(KeyringRestart, ALockedKeyringIsToldApartFromOneThatHoldsNothing) {
    testing::BusMonitor monitor(bus->address());
    const CredentialEntry never_stored =
        CredentialEntry::create("com.brondal.uploader", "https://other.example").value();
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    for (const CredentialEntry* asked : {&entry, &never_stored}) {
        auto read = store->read(*asked);
        ASSERT_FALSE(read) << *read;
        EXPECT_EQ(read.error().kind, Kind::Locked) << asked->user();
    }
    const testing::ConnectionPtr session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(monitor.catch_up_with(session.get()));
    EXPECT_EQ(monitor.calls("Prompt"), 0);

    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(text_of(store->read(entry)), "before");
    EXPECT_EQ(error_of(store->read(never_stored)).kind, Kind::NoCredential);
}

// A removal asks the user to unlock the keyring; here no prompter runs, so the keyring refuses as a user
// who dismisses the prompt would. It never says done while the credential stays stored.
TEST_F(KeyringRestart, ARemovalFromALockedKeyringAsksToUnlockItAndFailsWhileItStaysLocked) {
    testing::BusMonitor monitor(bus->address());
    ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    EXPECT_EQ(text_of(store->remove(entry)), "The keychain is locked");
    const testing::ConnectionPtr session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(monitor.catch_up_with(session.get()));
    EXPECT_EQ(monitor.calls("Prompt"), 1);

    ASSERT_TRUE(keyring.restart());
    EXPECT_EQ(text_of(store->read(entry)), "before");
    EXPECT_EQ(text_of(store->remove(entry)), "done");
    EXPECT_EQ(error_of(store->read(entry)).kind, Kind::NoCredential);
    EXPECT_EQ(error_of(store->remove(entry)).kind, Kind::NoCredential);
}

}  // namespace
}  // namespace brondal::platform
