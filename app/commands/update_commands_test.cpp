/*
 * Runs the update check and install commands against a fake site that serves a release manifest
 * and a package, signed with a test key. The fixture points the fake desktop's updater settings at
 * that site and its executable path into the test's temp root. offer() serves a manifest, check()
 * stores what it finds in the app's pending update, and install() runs the whole install. Tests
 * then read the program file, the folder's entries, the site's requests and the replacements the
 * fake desktop recorded. Most cases assert that a failed step leaves the old program, the folder
 * and the pending offer as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

#include "app/commands.hpp"
#include "app/testing/test_app.hpp"
#include "app/update/testing/minisign_tool.hpp"
#include "common/testing/error_of.hpp"
#include "platform/testing/ordinary_user.hpp"
#include "platform/testing/temp_folder.hpp"
#include "tests/fake_site.hpp"

namespace brondal::app {
namespace {

namespace fs = std::filesystem;
using brondal::testing::read_file;
using testing::FakeDesktop;
using testing::TestApp;
using update::testing::MinisignKey;

// Begins with the ELF magic number, followed by readable text.
const std::string NEW_PROGRAM = std::string(
                                    "\x7f"
                                    "ELF") +
                                " the new program";

// The only platform entry is linux-x86_64. The notes are always "Faster uploads", which the first
// test reads back.
std::string manifest(std::string_view version, const std::string& url, const std::string& signature) {
    return nlohmann::json{{"version", version},
                          {"notes", "Faster uploads"},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

class UpdateCommandsTest : public ::testing::Test {
  protected:
    UpdateCommandsTest() {
        test.setup();
        // "0.3.11" is the running version that each offered version is compared with. Offering
        // "0.3.11" itself counts as no update.
        test.desktop.record()->updater = {{site.url() + "/uploader/latest.json"}, key.public_key(), "0.3.11"};
        test.desktop.record()->executable = executable;
        site.on("GET", "/brondal-uploader",
                tests::FakeResponse{200, NEW_PROGRAM, "application/octet-stream", {}, {}, std::nullopt});
    }

    // The app's one pending offer, shared by check() and install() as the dispatcher shares it.
    PendingUpdate& pending() { return test.app.pending_update(); }
    std::string package_url() const { return site.url() + "/brondal-uploader"; }
    // Re-registers the manifest route, so a later offer replaces an earlier one for the next
    // check.
    void offer(std::string_view version, const std::string& signature) {
        site.on("GET", "/uploader/latest.json",
                tests::json_response(200, manifest(version, package_url(), signature)));
    }
    Expected<std::optional<UpdateInfo>, std::string> check() { return check_for_update(test.app, pending()); }
    Expected<void, std::string> install() { return install_update(test.app, test.state(), pending()); }

    tests::FakeSite site;
    MinisignKey key;
    TestApp test;
    fs::path executable = test.root() / "bin" / "brondal-uploader";
};

TEST_F(UpdateCommandsTest, EachSuccessfulCheckReplacesTheOfferAndAFailedOneKeepsIt) {
    // The leading "v" is dropped in what the check reports ("0.4.0" below). The signature "sig" is
    // never verified by a check.
    offer("v0.4.0", "sig");
    auto offered = check();
    ASSERT_TRUE(offered && *offered) << (offered ? "none" : offered.error());
    EXPECT_EQ((*offered)->version, "0.4.0");
    EXPECT_EQ((*offered)->notes, "Faster uploads");
    ASSERT_TRUE(pending().offered());
    EXPECT_EQ(pending().offered()->download_url, package_url());

    // A 404 for the manifest is a failed check, not "no update", so the earlier offer stays.
    site.on("GET", "/uploader/latest.json", tests::json_response(404, ""));
    EXPECT_EQ(error_of(check()),
              "Couldn't check for updates: Could not fetch a valid release JSON from the remote");
    EXPECT_TRUE(pending().offered()) << "an update found earlier can still be installed";

    // A manifest whose version lacks three numbers also fails the check and keeps the offer.
    site.on("GET", "/uploader/latest.json", tests::json_response(200, R"({"version": "0.4"})"));
    EXPECT_EQ(error_of(check()),
              "Couldn't check for updates: invalid value for `version` \"0.4\": a version needs "
              "three numbers, major.minor.patch");
    EXPECT_TRUE(pending().offered());

    // 204 No Content means no update: the check succeeds with nothing and clears the offer.
    site.on("GET", "/uploader/latest.json", tests::FakeResponse{204, "", "", {}, {}, std::nullopt});
    auto none = check();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_FALSE(pending().offered()) << "a check that finds nothing forgets the earlier update";

    offer("0.3.11", "sig");
    // A pending offer newer than the one on the site is still cleared when the site offers only
    // the running version, because every successful check replaces the offer.
    pending().replace(OfferedRelease{"0.9.0", {}, {}, "https://dl.test/x", "s", {}});
    EXPECT_EQ(*check(), std::nullopt);
    EXPECT_FALSE(pending().offered());

    // A running version without three numbers fails the check itself, before any offer is
    // compared.
    test.desktop.record()->updater.current_version = "0.3";
    EXPECT_EQ(error_of(check()),
              "Couldn't check for updates: the program's version is not a semantic version: a "
              "version needs three numbers, major.minor.patch");
}

TEST_F(UpdateCommandsTest, InstallRefusesWhileUploadingOrWithoutAnOffer) {
    // Nothing has been checked yet, so there is no offer.
    EXPECT_EQ(error_of(install()), "There's no update to install.");
    offer("0.4.0", key.sign(NEW_PROGRAM, "version:0.4.0"));
    ASSERT_TRUE(check());
    // One file in the uploading set is enough to refuse the install.
    test.state().uploading.lock()->insert(PathKey(test.root() / "a.lua"));
    EXPECT_EQ(error_of(install()), "Wait for the upload to finish, then update.");
    EXPECT_TRUE(site.request_lines(1).empty()) << "nothing is downloaded";
    EXPECT_TRUE(pending().offered());
}

TEST_F(UpdateCommandsTest, InstallChecksThePackageBeforeItTouchesTheProgram) {
    const MinisignKey other_key;
    // The folder exists, so every failure below comes from the package checks.
    fs::create_directories(executable.parent_path());
    struct Case {
        const char* what;
        std::string version;
        std::string signature;
        std::string expected;
    };
    // First case: a package signed by a key other than the configured one. Second case: a package
    // signed for 0.4.0 while the manifest announces 0.4.1, which the install rejects as a
    // mismatch.
    const Case cases[] = {
        {"another key", "0.4.0", other_key.sign(NEW_PROGRAM, "version:0.4.0"),
         "Couldn't install the update: the update was signed with another key"},
        {"signed for another version", "0.4.1", key.sign(NEW_PROGRAM, "timestamp:1\tversion:0.4.0"),
         "Couldn't install the update: The update was signed for version 0.4.0 but the update endpoint "
         "announced "
         "version 0.4.1. The endpoint response may have been tampered with to force installing a different "
         "release."},
    };
    for (const auto& c : cases) {
        // Rewritten each round, so that the file read back below shows this round left it
        // untouched.
        std::ofstream(executable, std::ios::binary) << "old program";
        offer(c.version, c.signature);
        ASSERT_TRUE(check()) << c.what;
        EXPECT_EQ(error_of(install()), c.expected) << c.what;
        EXPECT_EQ(read_file(executable), "old program") << c.what;
        EXPECT_TRUE(test.desktop.record()->replacements.empty()) << c.what;
        EXPECT_TRUE(pending().offered()) << c.what;
    }

    // The offer of the last case is still pending. A 404 for the package fails the download before
    // any verification.
    site.on("GET", "/brondal-uploader", tests::json_response(404, ""));
    EXPECT_EQ(error_of(install()),
              "Couldn't install the update: Download request failed with status: 404 Not Found");
    const auto downloads = site.requests();
    // The download asks for raw bytes.
    EXPECT_EQ(downloads.back().header("Accept"), "application/octet-stream");
}

TEST_F(UpdateCommandsTest, InstallPutsTheNewProgramInPlaceAndStartsIt) {
    fs::create_directories(executable.parent_path());
    std::ofstream(executable, std::ios::binary) << "old program";
    // Executable mode, as an installed program would have.
    fs::permissions(executable, fs::perms(0755));
    offer("0.4.0", key.sign(NEW_PROGRAM, "timestamp:1\tversion:0.4.0"));
    ASSERT_TRUE(check());

    // The fake desktop cannot replace the test's process: the old program is then put back.
    EXPECT_EQ(error_of(install()), "Couldn't install the update: the fake desktop can't exec");
    // The fake desktop was asked to start the new program at the executable's own path, so the new
    // file had been put in place before the rollback.
    EXPECT_EQ(test.desktop.record()->replacements, std::vector<fs::path>{executable});
    EXPECT_EQ(read_file(executable), "old program");
    EXPECT_TRUE(pending().offered()) << "the install can be tried again";

    // Makes the desktop's executable_path fail. Its text is passed through under the install
    // prefix.
    test.desktop.fail(FakeDesktop::Call::ExecutablePath, "no /proc");
    EXPECT_EQ(error_of(install()), "Couldn't install the update: no /proc");
}

// A download that trickles ends the install with its reason, the program as it was, and the install open
// to another try.
TEST_F(UpdateCommandsTest, InstallEndsWhenTheDownloadStalls) {
    fs::create_directories(executable.parent_path());
    std::ofstream(executable, std::ios::binary) << "old program";
    // The stall limit and the trickled response together make the download end unfinished, with
    // the error checked below.
    test.desktop.record()->updater.download_limits.stall = std::chrono::seconds(1);
    tests::FakeResponse trickling{200, NEW_PROGRAM, "application/octet-stream", {}, {}, std::nullopt};
    trickling.trickle = std::chrono::milliseconds(500);
    site.on("GET", "/brondal-uploader", trickling);
    offer("0.4.0", key.sign(NEW_PROGRAM, "version:0.4.0"));
    ASSERT_TRUE(check());

    EXPECT_EQ(error_of(install()),
              "Couldn't install the update: error decoding response body for url (" + package_url() + ")");
    EXPECT_EQ(read_file(executable), "old program");
    // Only the program remains in its folder: the unfinished download leaves no file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(executable.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(test.desktop.record()->replacements.empty());
    EXPECT_TRUE(pending().offered());
    // The offer is kept, so the same failure can be reproduced on a second try.
    EXPECT_EQ(error_of(install()),
              "Couldn't install the update: error decoding response body for url (" + package_url() + ")")
        << "a second try runs as the first";
}

// A program installed where this user cannot write (for every user, by root) is not downloaded only to
// fail: the install says why before any request. Where the user can write, it goes ahead.
TEST_F(UpdateCommandsTest, InstallRefusesAProgramThisUserCannotReplaceBeforeAnyDownload) {
    const auto folder = executable.parent_path();
    fs::create_directories(folder);
    std::ofstream(executable, std::ios::binary) << "old program";
    fs::permissions(executable, fs::perms(0755));
    // Reachable by the ordinary user, so that only the program's folder decides.
    fs::permissions(test.root(), fs::perms(0755));
    // Read and search but no write for anyone, so the program can't be replaced in this folder.
    fs::permissions(folder, fs::perms(0555));
    offer("0.4.0", key.sign(NEW_PROGRAM, "timestamp:1\tversion:0.4.0"));
    ASSERT_TRUE(check());
    // Counted after the check's manifest request, so the comparisons below count only install
    // requests.
    const auto before = site.requests().size();

    {
        // The install runs under the rights this guard sets up for its scope, and only there.
        const brondal::testing::OrdinaryUserFileRights ordinary;
        EXPECT_EQ(error_of(install()),
                  "Couldn't install the update: this user can't replace the program in " + folder.string() +
                      " (Permission denied): it was installed for all users, so update it "
                      "the way it was installed.");
    }
    EXPECT_EQ(site.requests().size(), before) << "nothing is downloaded";
    EXPECT_EQ(read_file(executable), "old program");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing left";
    EXPECT_TRUE(pending().offered());

    // A writable folder lets the same install go on to the download and the replacement.
    fs::permissions(folder, fs::perms(0777));
    {
        const brondal::testing::OrdinaryUserFileRights ordinary;
        EXPECT_EQ(error_of(install()), "Couldn't install the update: the fake desktop can't exec");
    }
    // Exactly one more request: the package. The manifest is not fetched again.
    EXPECT_EQ(site.requests().size(), before + 1);
    EXPECT_EQ(test.desktop.record()->replacements, std::vector<fs::path>{executable});
}

// A second install while one runs is turned away at once; the first one goes on as if alone.
TEST_F(UpdateCommandsTest, OneInstallAtATime) {
    fs::create_directories(executable.parent_path());
    std::ofstream(executable, std::ios::binary) << "old program";
    offer("0.4.0", key.sign(NEW_PROGRAM, "timestamp:1\tversion:0.4.0"));
    ASSERT_TRUE(check());
    // The 300 ms setting on the package response keeps the first install inside its download while
    // the second one is tried.
    site.on(
        "GET", "/brondal-uploader",
        tests::FakeResponse{
            200, NEW_PROGRAM, "application/octet-stream", {}, std::chrono::milliseconds(300), std::nullopt});

    std::optional<Expected<void, std::string>> first;
    // The first install runs on its own thread and leaves its result in `first`.
    std::thread running([&] { first = install(); });
    // Polls until the site has seen the package request, by which point the first install holds
    // the lock. The check's manifest request keeps the list non-empty.
    while (site.request_lines().back() != "GET /brondal-uploader")
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An install that waited for the first would have run its own and ended as the first does.
    EXPECT_EQ(error_of(install()), "The update is already being installed.");
    running.join();

    ASSERT_TRUE(first);
    EXPECT_EQ(first->error(), "Couldn't install the update: the fake desktop can't exec");
    EXPECT_EQ(test.desktop.record()->replacements, std::vector<fs::path>{executable});
    EXPECT_EQ(read_file(executable), "old program");
    EXPECT_EQ(std::distance(fs::directory_iterator(executable.parent_path()), fs::directory_iterator()), 1);
    const auto downloads = site.request_lines();
    // Across both installs the package was fetched once.
    EXPECT_EQ(std::count(downloads.begin(), downloads.end(), "GET /brondal-uploader"), 1);

    // Once it has ended, the next install may run.
    EXPECT_EQ(error_of(install()), "Couldn't install the update: the fake desktop can't exec");
}

}  // namespace
}  // namespace brondal::app
