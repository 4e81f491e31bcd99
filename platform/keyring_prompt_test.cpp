// The store against a locked gnome-keyring that asks the user through the desktop's own prompter
// (gcr-prompter on a display of the test's own), which the test answers with the keyboard as a user
// would. Each process gets a session bus of its own before anything talks to D-Bus.

#include <gtest/gtest.h>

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
using testing::Child;
using testing::KeyringDaemon;

constexpr const char* PROMPTER_NAME = "org.gnome.keyring.SystemPrompter";

// An X display and the keyring's prompter on it, for the bus of `keyring`.
class Prompter {
  public:
    Prompter(const testing::PrivateSessionBus& bus, const std::filesystem::path& home) {
        display_ = Child::start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, {}, {}, true);
        const std::string number = display_.output >= 0 ? testing::read_line(display_.output) : "";
        if (number.empty()) ADD_FAILURE() << "Xvfb did not start";
        environment_ = {"DISPLAY=:" + number, "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                        "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "")};
        prompter_ = Child::start({"/usr/libexec/gcr-prompter"}, environment_, {}, false);
        if (!testing::eventually([&] { return bus.has_owner(PROMPTER_NAME); })) {
            ADD_FAILURE() << "gcr-prompter did not start";
        }
    }
    Prompter(const Prompter&) = delete;
    Prompter& operator=(const Prompter&) = delete;
    ~Prompter() {
        prompter_.end();
        display_.end();
    }

    // Waits for the prompt's window, then types `keys` into it (xdotool's key names).
    bool answer(const std::vector<std::string>& keys) {
        std::string window;
        const bool shown = testing::eventually([&] {
            window = run({"xdotool", "search", "--onlyvisible", "--name", "Unlock"});
            return !window.empty();
        });
        if (!shown) return false;
        run({"xdotool", "windowfocus", "--sync", window});
        std::vector<std::string> typing = {"xdotool", "key", "--delay", "20"};
        typing.insert(typing.end(), keys.begin(), keys.end());
        run(typing);
        return true;
    }

  private:
    // Runs one xdotool command to its end; its first line of output.
    std::string run(const std::vector<std::string>& argv) {
        Child command = Child::start(argv, environment_, {}, true);
        const std::string line = command.output >= 0 ? testing::read_line(command.output) : "";
        command.end();
        return line;
    }

    Child display_;
    Child prompter_;
    std::vector<std::string> environment_;
};

class KeyringPrompt : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus = new testing::PrivateSessionBus; }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(keyring.start());
        ASSERT_TRUE(store->write(entry, "tok"));
        ASSERT_TRUE(keyring.restart(KeyringDaemon::Start::Locked));
    }

    static testing::PrivateSessionBus* bus;
    brondal::testing::TempFolder home;
    KeyringDaemon keyring{*bus, home.path()};
    Prompter prompter{*bus, home.path()};
    const CredentialEntry entry =
        CredentialEntry::create("com.brondal.uploader", "https://brondal.gg").value();
    std::unique_ptr<CredentialStore> store = make_system_credential_store();
};

testing::PrivateSessionBus* KeyringPrompt::bus = nullptr;

// The keyring's password is "pw"; the user types it and presses Enter, or presses Escape.
TEST_F(KeyringPrompt, ARemovalIsDoneOnlyWhenTheUserUnlocksTheKeyring) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string removal;
        std::string read_after;
    };
    const std::vector<Case> cases = {
        {"refused", {"Escape"}, "The keychain is locked", "The keychain is locked"},
        {"unlocked", {"p", "w", "Return"}, "done", "No matching entry found in secure storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool answered = false;
        std::thread user([&] { answered = prompter.answer(c.keys); });
        auto removed = store->remove(entry);
        user.join();
        ASSERT_TRUE(answered) << "no prompt was shown";
        EXPECT_EQ(removed ? "done" : removed.error().to_text(), c.removal);
        auto read = store->read(entry);
        EXPECT_EQ(read ? *read : read.error().to_text(), c.read_after);
    }
}

}  // namespace
}  // namespace brondal::platform
