#pragma once

// Signature fixtures made by the real `minisign` tool: a key pair without a password in a temporary
// folder, and signatures of any bytes, each as the base64 text of its file, as a release manifest carries it.

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"

extern char** environ;

namespace brondal::app::update::testing {

inline std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// Runs a program found on PATH with these arguments, its output thrown away; gives its exit status.
inline int run_quietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MinisignKey {
  public:
    MinisignKey() {
        EXPECT_EQ(run_quietly({"minisign", "-G", "-W", "-p", public_path(), "-s", secret_path()}), 0)
            << "minisign could not make a key pair";
    }

    // The base64 text of the public key file.
    std::string public_key() const { return base64(brondal::testing::read_file(public_path())); }

    enum class Algorithm { Prehashed, Legacy };
    // The base64 text of the signature file of `data`, with that trusted comment.
    std::string sign(std::string_view data, const std::string& trusted_comment,
                     Algorithm algorithm = Algorithm::Prehashed) const {
        const auto file = folder_.write("signed", data);
        std::vector<std::string> arguments = {"minisign", "-S",          "-s", secret_path(),
                                              "-m",       file.string(), "-t", trusted_comment};
        if (algorithm == Algorithm::Legacy) arguments.push_back("-l");
        EXPECT_EQ(run_quietly(arguments), 0) << "minisign could not sign";
        return base64(brondal::testing::read_file(file.string() + ".minisig"));
    }

  private:
    std::string public_path() const { return (folder_.path() / "key.pub").string(); }
    std::string secret_path() const { return (folder_.path() / "key.sec").string(); }

    brondal::testing::TempFolder folder_;
};

}  // namespace brondal::app::update::testing
