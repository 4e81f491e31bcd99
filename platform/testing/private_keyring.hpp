#pragma once

// A session bus and a gnome-keyring of a test's own, so that the test can end the keyring and start it
// again while the code under test holds its connection, as happens on a user's machine when the keyring
// crashes or the user logs in again. The bus starts nothing by itself: a keyring that the test has
// ended stays gone.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"

extern char** environ;

namespace brondal::platform::testing {

inline constexpr const char* SECRET_SERVICE_NAME = "org.freedesktop.secrets";
// Long enough for a machine under heavy load; a wait that reaches it has failed.
inline constexpr std::chrono::seconds LONGEST_WAIT{60};

// Checks `done` again and again until it holds; false when LONGEST_WAIT passed first.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_WAIT;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A program started by the test, whose standard input reads `input` and whose standard output is
// given back as `output` when kept (else it goes nowhere). `environment` replaces the test's own
// when not empty.
struct Child {
    pid_t pid = -1;
    int output = -1;

    static Child start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       std::string_view input, bool keep_output) {
        Child child;
        int in[2];
        int out[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0) return child;
        // Small enough for the pipe's buffer, so it is all there before the program reads.
        const bool written = ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
        ::close(in[1]);
        if (!written || (keep_output && ::pipe2(out, O_CLOEXEC) != 0)) {
            ::close(in[0]);
            return child;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        if (keep_output) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const std::string& variable : environment)
            env.push_back(const_cast<char*>(variable.c_str()));
        env.push_back(nullptr);
        if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(),
                         environment.empty() ? environ : env.data()) != 0) {
            child.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (keep_output) {
            ::close(out[1]);
            child.output = out[0];
        }
        return child;
    }

    // Ends it at once, as a crash would, and waits until it is gone.
    void end() {
        if (output >= 0) ::close(output);
        output = -1;
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

inline std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

struct ConnectionUnref {
    void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionUnref>;

inline ConnectionPtr connect_to(const std::string& address) {
    return ConnectionPtr(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
}

inline GVariant* call_bus(GDBusConnection* connection, const char* interface, const char* method,
                          GVariant* arguments) {
    return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", interface,
                                       method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                       nullptr);
}

// A bus of its own that becomes this process's session bus; it lives until the process is done with it.
class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        const auto config = folder_.write(
            "bus.conf", "<busconfig><type>session</type><listen>unix:dir=" + folder_.path().string() +
                            "</listen><auth>EXTERNAL</auth>"
                            "<policy context=\"default\"><allow send_destination=\"*\" "
                            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                            "<allow own=\"*\"/></policy></busconfig>");
        daemon_ =
            Child::start({"dbus-daemon", "--config-file=" + config.string(), "--print-address=1", "--nofork"},
                         {}, {}, true);
        address_ = daemon_.output >= 0 ? read_line(daemon_.output) : "";
        if (address_.empty()) ADD_FAILURE() << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        watcher_ = connect_to(address_);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() {
        // GIO ends the process when its session bus goes away.
        if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(session, FALSE);
            g_object_unref(session);
        }
        watcher_.reset();
        daemon_.end();
    }

    const std::string& address() const { return address_; }

    bool has_owner(const char* name) const {
        GVariant* reply =
            call_bus(watcher_.get(), "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
        if (reply == nullptr) return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

  private:
    brondal::testing::TempFolder folder_;
    Child daemon_;
    std::string address_;
    ConnectionPtr watcher_;
};

// gnome-keyring's Secret Service on the bus, with its keyring in `home`, unlocked as it starts or left
// locked. Every start reads the same keyring from the disk.
class KeyringDaemon {
  public:
    KeyringDaemon(const PrivateSessionBus& bus, const std::filesystem::path& home) : bus_(bus), home_(home) {
        std::filesystem::create_directories(home_ / "runtime");
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;
    ~KeyringDaemon() { daemon_.end(); }

    enum class Start { Unlocked, Locked };

    // Gives whether its name appeared on the bus.
    bool start(Start how = Start::Unlocked) {
        const bool unlock = how == Start::Unlocked;
        std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
        if (unlock) argv.push_back("--unlock");
        daemon_ = Child::start(argv,
                               {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
                                "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
                                std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "")},
                               unlock ? "pw" : "", false);
        return eventually([&] { return bus_.has_owner(SECRET_SERVICE_NAME); });
    }

    // Ends it as a crash would; gives whether its name left the bus.
    bool crash() {
        daemon_.end();
        return eventually([&] { return !bus_.has_owner(SECRET_SERVICE_NAME); });
    }

    bool restart(Start how = Start::Unlocked) { return crash() && start(how); }

    // Keeps it from answering until it ends.
    void freeze() { ::kill(daemon_.pid, SIGSTOP); }

  private:
    const PrivateSessionBus& bus_;
    std::filesystem::path home_;
    Child daemon_;
};

// Watches every method call on the bus and counts them by method name.
class BusMonitor {
  public:
    explicit BusMonitor(const std::string& address)
        : seen_(std::make_shared<Seen>()), connection_(connect_to(address)) {
        g_dbus_connection_add_filter(connection_.get(), on_message, new std::shared_ptr<Seen>(seen_),
                                     [](gpointer seen) { delete static_cast<std::shared_ptr<Seen>*>(seen); });
        GVariant* reply = call_bus(connection_.get(), "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                   g_variant_new("(@asu)", g_variant_new_strv(nullptr, 0), 0u));
        if (reply == nullptr) ADD_FAILURE() << "no monitor on the bus";
        if (reply != nullptr) g_variant_unref(reply);
    }
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;
    ~BusMonitor() { g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr); }

    int calls(std::string_view method) const {
        std::lock_guard lock(seen_->mutex);
        return count(*seen_, method);
    }

    // Waits until `method` has been called `times` times in all; gives whether it was.
    bool wait_for(std::string_view method, int times) const {
        std::unique_lock lock(seen_->mutex);
        return seen_->changed.wait_for(lock, LONGEST_WAIT, [&] { return count(*seen_, method) >= times; });
    }

    // Waits until the bus has passed on every call that `connection` made before this one.
    bool catch_up_with(GDBusConnection* connection) const {
        const int before = calls("GetId");
        GVariant* reply = call_bus(connection, "org.freedesktop.DBus", "GetId", nullptr);
        if (reply != nullptr) g_variant_unref(reply);
        return wait_for("GetId", before + 1);
    }

  private:
    struct Seen {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> methods;
    };

    static int count(const Seen& seen, std::string_view method) {
        int times = 0;
        for (const std::string& seen_method : seen.methods)
            times += seen_method == method ? 1 : 0;
        return times;
    }

    // Runs on GDBus's own thread, for what the monitor sends and receives. Of what it receives only
    // what is meant for it goes on: a monitor may not answer the calls it sees, nor take others' answers
    // for its own.
    static GDBusMessage* on_message(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                                    gpointer data) {
        const char* destination = g_dbus_message_get_destination(message);
        const char* own_name = g_dbus_connection_get_unique_name(connection);
        if (!incoming ||
            (destination != nullptr && own_name != nullptr && std::string_view(destination) == own_name)) {
            return message;
        }
        if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            Seen& seen = **static_cast<std::shared_ptr<Seen>*>(data);
            const char* member = g_dbus_message_get_member(message);
            {
                std::lock_guard lock(seen.mutex);
                seen.methods.emplace_back(member != nullptr ? member : "");
            }
            seen.changed.notify_all();
        }
        g_object_unref(message);
        return nullptr;
    }

    std::shared_ptr<Seen> seen_;
    ConnectionPtr connection_;
};

}  // namespace brondal::platform::testing
