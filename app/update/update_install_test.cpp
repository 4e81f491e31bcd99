/*
 * Checks the update install against a local FakeSite and real files. `download` drives
 * fetch_verified_package in a fresh folder and turns its result into "package" or "error: …" text,
 * checking what it leaves beside the program. The CheckReplaceable cases run check_replaceable
 * with an ordinary user's file rights and with size limits or test mounts. The InstallExecutable
 * cases pass install_executable a ReplaceProcess that records the path it was given and returns an
 * error text, so the install always takes its failure path and the old program must then be back.
 * Cases that need root or a mount the system refuses are skipped with the reason.
 */
#include "app/update/update_install.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>
#include <thread>

#include "app/update/testing/minisign_tool.hpp"
#include "app/update/testing/redirect_chain.hpp"
#include "common/testing/error_of.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/ordinary_user.hpp"
#include "platform/testing/other_account.hpp"
#include "platform/testing/planted_files.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/temp_folder.hpp"
#include "platform/testing/test_mount.hpp"
#include "tests/fake_site.hpp"

// Declared so `run` can pass the inherited environment on to the spawned program after the extra
// variables.
extern char** environ;

namespace brondal::app::update {
namespace {

namespace fs = std::filesystem;
using brondal::testing::read_file;
using brondal::testing::TempFolder;
using testing::MinisignKey;
using tests::FakeResponse;
using tests::FakeSite;

// The literals are split because "\x7fELF" would read the E as a further hex digit of the escape;
// the explicit length of 7 takes exactly the header bytes before the text. The result is the 22
// bytes that the kind check accepts, unlike "MZ installer" or the three-byte "\x7f" "EL" below.
const std::string ELF_PACKAGE = std::string(
                                    "\x7f"
                                    "ELF\x02\x01\x01",
                                    7) +
                                "the new program";
// Holds two "{}" placeholders that `tampered` fills in order: the signed version first, then the
// announced one.
constexpr std::string_view TAMPERED =
    "The update was signed for version {} but the update endpoint announced version {}. The endpoint "
    "response may have been tampered with to force installing a different release.";

// Each find looks for the first remaining "{}", so the first replace must happen before the
// second. For example, ("0.4.0", "0.4.1") gives "…signed for version 0.4.0 but … announced version
// 0.4.1…".
std::string tampered(std::string_view signed_version, std::string_view announced) {
    std::string text(TAMPERED);
    text.replace(text.find("{}"), 2, signed_version);
    text.replace(text.find("{}"), 2, announced);
    return text;
}

// The body is served whatever the status, so a failing status can still come with bytes that must
// not be read.
FakeResponse package_response(std::string body, int status = 200) {
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = "application/octet-stream";
    return response;
}

// Only the three fields that fetch_verified_package reads here are set; the rest keep their
// defaults.
OfferedRelease release_at(const std::string& url, std::string version, std::string signature) {
    OfferedRelease release;
    release.version = std::move(version);
    release.download_url = url;
    release.signature = std::move(signature);
    return release;
}

// Names come in directory order, which is unspecified; the comparisons below hold at most one
// name, so the order never matters.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// What a downloaded package's file holds.
std::string content_of(const platform::ReplacementFile& package) {
    std::string content;
    std::array<char, 4096> piece{};
    while (true) {
        // Reads at the length gathered so far, so each read continues where the last stopped. A
        // 4100-byte file takes reads of 4096, 4 and 0 bytes, and the zero ends the loop.
        const auto got = package.read_at(content.size(), piece);
        // A read error becomes text, so the comparison in `download` fails and shows the reason.
        if (!got) return "unreadable: " + got.error().message();
        if (*got == 0) return content;
        content.append(piece.data(), *got);
    }
}

// Downloads `release` for a program in a folder of its own: "package" when the download gave exactly
// `package`, else "error: " and why. The download leaves only its package's file beside the program, and
// nothing at all once that is dropped or when it fails.
std::string download(const OfferedRelease& release, const UpdaterConfig& config, std::string_view package) {
    // A fresh folder per call, so every entry counted below comes from this download alone.
    const TempFolder folder;
    // The executable itself is never created; the download only needs its folder and name.
    const auto executable = folder.path() / "brondal-uploader";
    std::string outcome;
    {
        // The inner scope ends `result` before the final listing, so dropping a successful package
        // has to remove its file too.
        const auto result = fetch_verified_package(release, config, executable);
        if (result) {
            outcome = content_of(*result) == package ? "package" : "other bytes";
            // While the package lives, its file is the only entry: a dot, then the executable's
            // name, then ".update".
            EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{".brondal-uploader.update"});
        } else {
            outcome = "error: " + result.error();
        }
    }
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{}) << outcome;
    return outcome;
}

TEST(UpdateDownload, ChecksStatusSignatureSignedVersionAndKind) {
    const MinisignKey key;
    const MinisignKey other_key;
    // No limits are set, the public key is the one signing the good cases, and "0.3.11" is the
    // running version that the User-Agent below must carry.
    const UpdaterConfig config{{}, key.public_key(), "0.3.11"};
    struct Case {
        const char* what;
        std::string body;
        std::string signature;
        std::string announced;
        std::string expected;  // "package" or "error: ..."
        int status = 200;
    };
    // The signed version comes from the trusted comment's "version:" field. A leading "v" is
    // dropped, build metadata such as "+b.2" is kept and compared, text versions are compared as
    // text, and a missing field passes.
    const Case cases[] = {
        {"signed version equal", ELF_PACKAGE, key.sign(ELF_PACKAGE, "timestamp:1\tversion:0.4.0"), "0.4.0",
         "package"},
        {"signed version with a v", ELF_PACKAGE, key.sign(ELF_PACKAGE, "version:v0.4.0\tfile:x"), "0.4.0",
         "package"},
        {"signed version different", ELF_PACKAGE, key.sign(ELF_PACKAGE, "timestamp:1\tversion:0.4.0"),
         "0.4.1", "error: " + tampered("0.4.0", "0.4.1")},
        {"signed version of other build", ELF_PACKAGE, key.sign(ELF_PACKAGE, "version:0.4.0+b.2"), "0.4.0",
         "error: " + tampered("0.4.0+b.2", "0.4.0")},
        {"signed version as a text", ELF_PACKAGE, key.sign(ELF_PACKAGE, "version:nightly"), "nightly",
         "package"},
        {"signed text against a version", ELF_PACKAGE, key.sign(ELF_PACKAGE, "version:nightly"), "0.4.0",
         "error: " + tampered("nightly", "0.4.0")},
        {"no version field", ELF_PACKAGE, key.sign(ELF_PACKAGE, "timestamp:1\tfile:x"), "0.4.0", "package"},
        {"legacy signature", ELF_PACKAGE,
         key.sign(ELF_PACKAGE, "version:0.4.0", MinisignKey::Algorithm::Legacy), "0.4.0", "package"},
        {"another key", ELF_PACKAGE, other_key.sign(ELF_PACKAGE, "version:0.4.0"), "0.4.0",
         "error: the update was signed with another key"},
        {"a Windows installer", "MZ installer", key.sign("MZ installer", "version:0.4.0"), "0.4.0",
         "error: invalid updater binary format"},
        {"too short",
         "\x7f"
         "EL",
         key.sign("\x7f"
                  "EL",
                  "version:0.4.0"),
         "0.4.0", "error: invalid updater binary format"},
        {"not found", "", "", "0.4.0", "error: Download request failed with status: 404 Not Found", 404},
        {"busy", "", "", "0.4.0", "error: Download request failed with status: 503 Service Unavailable", 503},
        {"unusual status", "", "", "0.4.0", "error: Download request failed with status: 599", 599},
    };
    for (const auto& c : cases) {
        // A new site per case, so the request list holds only this download's requests.
        FakeSite site;
        site.on("GET", "/brondal-uploader", package_response(c.body, c.status));
        const auto url = site.url() + "/brondal-uploader";
        EXPECT_EQ(download(release_at(url, c.announced, c.signature), config, c.body), c.expected) << c.what;
        const auto requests = site.requests();
        // Exactly one request even for 503, so a failing status is never retried.
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream") << c.what;
        EXPECT_EQ(requests[0].header("User-Agent"), "BrondalUploader-Updater/0.3.11") << c.what;
    }
}

TEST(UpdateDownload, GivesUpOnAnUnreachableHostOrAPackagePastTheLimit) {
    const MinisignKey key;
    const UpdaterConfig config{{}, key.public_key(), "0.3.11"};
    // Port 1 on the loopback address takes no connection, so the request itself fails before any
    // status.
    EXPECT_EQ(download(release_at("http://127.0.0.1:1/brondal-uploader", "0.4.0", "s"), config, ELF_PACKAGE),
              "error: error sending request for url (http://127.0.0.1:1/brondal-uploader)");

    FakeSite site;
    site.on("GET", "/big", package_response(ELF_PACKAGE));
    UpdaterConfig small = config;
    // One byte under the 22-byte package, so the body passes the limit by one byte at its end.
    small.download_limits.max_body = ELF_PACKAGE.size() - 1;
    EXPECT_EQ(download(release_at(site.url() + "/big", "0.4.0", "s"), small, ELF_PACKAGE),
              "error: response body larger than the limit for url (" + site.url() + "/big)");
}

FakeResponse endless_package() {
    // 64 KiB in all: the package bytes padded with 'x' to 65536 bytes.
    FakeResponse response = package_response(ELF_PACKAGE + std::string(64 * 1024 - ELF_PACKAGE.size(), 'x'));
    // Marked endless, which the cases below treat as a host sending without end.
    response.endless = true;
    return response;
}

FakeResponse trickling_package(std::chrono::milliseconds pause) {
    FakeResponse response = package_response(ELF_PACKAGE);
    // Sent with this pause. At 500 ms, shorter than the one-second stall limit used below, the
    // download is still expected to end.
    response.trickle = pause;
    return response;
}

// A host that sends without end, trickles, or stops sending ends the download, with nothing left behind.
TEST(UpdateDownload, EndsOnAnEndlessTricklingOrStalledPackage) {
    const MinisignKey key;
    UpdaterConfig config{{}, key.public_key(), "0.3.11"};
    // 4 MiB, far above the 64 KiB body, so only the endless sending can pass it.
    config.download_limits.max_body = 4 * 1024 * 1024;
    config.download_limits.stall = std::chrono::seconds(1);
    struct Case {
        const char* what;
        FakeResponse package;
        std::string expected;  // with @ for the site's address
        // When above zero, the package sits at /package behind this many redirects, and the error
        // names /package as the url that passed the limit.
        int redirects = 0;
    };
    const Case cases[] = {
        {"endless", endless_package(),
         "error: response body larger than the limit for url (@/brondal-uploader)"},
        {"endless behind a redirect", endless_package(),
         "error: response body larger than the limit for url (@/package)", 1},
        {"2 bytes a second", trickling_package(std::chrono::milliseconds(500)),
         "error: error decoding response body for url (@/brondal-uploader)"},
        {"silent after the head", trickling_package(std::chrono::hours(1)),
         "error: error decoding response body for url (@/brondal-uploader)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSite site;
        if (c.redirects > 0) {
            testing::serve_redirect_chain(site, "/brondal-uploader", 302, c.redirects, "/package");
            site.on("GET", "/package", c.package);
        } else {
            site.on("GET", "/brondal-uploader", c.package);
        }
        std::string expected = c.expected;
        // Only the first '@' is replaced, and every expected text here has exactly one.
        expected.replace(expected.find('@'), 1, site.url());
        EXPECT_EQ(download(release_at(site.url() + "/brondal-uploader", "0.4.0", "s"), config, ELF_PACKAGE),
                  expected);
    }

    // A failure's body, endless too, is not read.
    FakeSite site;
    // With status 404 and an endless body, a download that read the body would end with the
    // size-limit error, not the status error expected.
    FakeResponse missing = endless_package();
    missing.status = 404;
    site.on("GET", "/brondal-uploader", missing);
    EXPECT_EQ(download(release_at(site.url() + "/brondal-uploader", "0.4.0", "s"), config, ELF_PACKAGE),
              "error: Download request failed with status: 404 Not Found");
}

// The most memory this process has held since `reset_peak_memory`, in bytes, and what it holds now.
std::uint64_t status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The field's value is in kB, and stoull skips the spaces before the number and stops at "
        // kB". For example, "VmHWM:   5120 kB" gives 5120 * 1024 = 5242880.
        if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

void reset_peak_memory() {
    // On Linux, writing "5" here resets the process's peak resident size (VmHWM) to what it holds
    // now.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The package goes to its file as it arrives: however long the download runs before it ends, the process
// holds no more memory than a small part of it.
TEST(UpdateDownload, HoldsLittleMemoryWhateverThePackageWeighs) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory and shadows what is used, so the peak would be its own";
#endif
    const MinisignKey key;
    UpdaterConfig config{{}, key.public_key(), "0.3.11"};
    // With a 128 MiB cap, the peak may grow by less than 16 MiB (LIMIT / 8), so the endless body
    // cannot be gathered in memory before it reaches the cap.
    constexpr std::uint64_t LIMIT = 128 * 1024 * 1024;
    config.download_limits.max_body = LIMIT;
    FakeSite site;
    site.on("GET", "/brondal-uploader", endless_package());
    reset_peak_memory();
    const std::uint64_t before = status_bytes("VmRSS:");
    EXPECT_EQ(download(release_at(site.url() + "/brondal-uploader", "0.4.0", "s"), config, ELF_PACKAGE),
              "error: response body larger than the limit for url (" + site.url() + "/brondal-uploader)");
    const std::uint64_t peak = status_bytes("VmHWM:");
    // std::min keeps the unsigned difference from wrapping if the peak is below the earlier
    // reading.
    EXPECT_LT(peak - std::min(peak, before), LIMIT / 8)
        << "peak " << peak << " bytes, " << before << " before";
}

// The download follows the host's redirects to the package; the status the rules read is the last one.
TEST(UpdateDownload, FollowsRedirectsToThePackage) {
    const MinisignKey key;
    const UpdaterConfig config{{}, key.public_key(), "0.3.11"};
    const std::string signature = key.sign(ELF_PACKAGE, "version:0.4.0");
    struct Case {
        const char* what;
        int status;
        int hops;
        FakeResponse at_the_end;
        std::string expected;  // "package" or "error: ..."
    };
    // Five redirects are followed and a sixth is not. Its error names /hop/5, the url whose
    // redirect was refused.
    const Case cases[] = {
        {"moved permanently", 301, 1, package_response(ELF_PACKAGE), "package"},
        {"found", 302, 1, package_response(ELF_PACKAGE), "package"},
        {"temporary redirect", 307, 1, package_response(ELF_PACKAGE), "package"},
        {"permanent redirect", 308, 1, package_response(ELF_PACKAGE), "package"},
        {"five hops", 302, 5, package_response(ELF_PACKAGE), "package"},
        {"six hops", 302, 6, package_response(ELF_PACKAGE),
         "error: error following redirect for url (@/hop/5)"},
        {"to not found", 302, 2, package_response("", 404),
         "error: Download request failed with status: 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSite site;
        testing::serve_redirect_chain(site, "/brondal-uploader", c.status, c.hops, "/storage/package");
        site.on("GET", "/storage/package", c.at_the_end);
        std::string expected = c.expected;
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, site.url());
        EXPECT_EQ(
            download(release_at(site.url() + "/brondal-uploader", "0.4.0", signature), config, ELF_PACKAGE),
            expected);
        const auto requests = site.requests();
        // One request for the start plus one per hop followed, at most five. Two hops give 3
        // requests; six hops give 6, since the sixth redirect is never requested.
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(std::min(c.hops, 5) + 1));
        EXPECT_EQ(requests.back().header("Accept"), "application/octet-stream");
    }

    FakeSite site;
    // A 307/308 loop between /a and /b: requests go a, b, a, b, a, b, and the sixth, at /b, is the
    // redirect that is refused.
    site.on("GET", "/a", testing::redirect_to(307, site.url() + "/b"));
    site.on("GET", "/b", testing::redirect_to(308, site.url() + "/a"));
    EXPECT_EQ(download(release_at(site.url() + "/a", "0.4.0", signature), config, ELF_PACKAGE),
              "error: error following redirect for url (" + site.url() + "/b)");
    EXPECT_EQ(site.requests().size(), 6u);
}

// Starts `program` with these arguments and extra environment variables; gives its exit status.
int run(const fs::path& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& variables) {
    // argv[0] is the program's path, which posix_spawn also uses as the file to start.
    std::vector<std::string> argv_text = {program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // The extra variables come before the inherited environment in the list given to the program.
    std::vector<std::string> env_text(variables);
    for (char** each = environ; *each != nullptr; ++each)
        env_text.emplace_back(*each);
    std::vector<char*> envp;
    for (auto& text : env_text)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // -1 stands for any failure to start, to wait, or to exit normally; it cannot be confused with
    // an exit status, which is 0 to 255.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpdateInstall, ReplacesTheRunningExecutableAndStartsItWithTheSameArguments) {
    const TempFolder folder;
    const MinisignKey key;
    const auto executable = folder.folder("app") / "brondal-uploader";
    // BRONDAL_OLD_PROGRAM and BRONDAL_NEW_PROGRAM name built programs. Judging by the reports
    // expected below, the old one installs from the BRONDAL_TEST_* variables and reports a
    // failure, and the new one reports its arguments.
    fs::copy_file(BRONDAL_OLD_PROGRAM, executable);
    const std::string old_bytes = read_file(executable);
    const std::string new_bytes = read_file(BRONDAL_NEW_PROGRAM);
    const auto report = folder.path() / "report";

    FakeSite site;
    site.on("GET", "/brondal-uploader", package_response(new_bytes));
    const auto install_with = [&](const MinisignKey& signer) {
        // The argument with a space and the empty one show the arguments reach the new program
        // unchanged, one per report line.
        return run(executable, {"--hidden", "two words", ""},
                   {"BRONDAL_TEST_URL=" + site.url() + "/brondal-uploader", "BRONDAL_TEST_VERSION=0.4.0",
                    "BRONDAL_TEST_SIGNATURE=" + signer.sign(new_bytes, "timestamp:1\tversion:0.4.0"),
                    "BRONDAL_TEST_PUBKEY=" + key.public_key(), "BRONDAL_TEST_REPORT=" + report.string()});
    };

    // A package signed with another key is not installed: the old program goes on and says why.
    const MinisignKey other_key;
    // Exit status 1 and a report from the old program: the signature check failed and the process
    // was never replaced.
    EXPECT_EQ(install_with(other_key), 1);
    EXPECT_EQ(read_file(report), "old program: the update was signed with another key\n");
    EXPECT_EQ(read_file(executable), old_bytes);

    // Status 0 comes from the new program, since the spawned process was replaced by it.
    EXPECT_EQ(install_with(key), 0);
    EXPECT_EQ(read_file(report), "new program\n--hidden\ntwo words\n\n");
    EXPECT_EQ(read_file(executable), new_bytes);
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::owner_exec, fs::perms::none);
    // Only the executable remains, so the old program kept during the install has been removed
    // once the new one ran.
    EXPECT_EQ(folder_entries(executable.parent_path()), std::vector<std::string>{"brondal-uploader"});
}

// Only a folder closed to this user's writes means the program was installed for all users; a disk out of
// room or out of files, or a limit on file sizes, is told as it is, since no other way of updating helps.
class CheckReplaceable : public ::testing::Test {
  protected:
    // The program, and the folder that holds it, given to the ordinary user.
    fs::path put_program(const fs::path& folder) const {
        // The temporary folder must be searchable by the ordinary user, and the program's folder
        // writable by it.
        fs::permissions(folder_.path(), fs::perms(0755));
        fs::permissions(folder, fs::perms(0777));
        const auto executable = folder / "brondal-uploader";
        // These 11 bytes are checked again after every check, so a check that wrote to the program
        // would show.
        std::ofstream(executable, std::ios::binary) << "old program";
        return executable;
    }

    // The check's answer, and nothing left in the folder.
    std::string checked(const fs::path& executable) const {
        // Entries are counted before and after, so any probe file the check makes must be gone
        // when it returns.
        const auto count = [&] {
            return std::distance(fs::directory_iterator(executable.parent_path()), fs::directory_iterator());
        };
        const auto entries = count();
        const auto result = check_replaceable(executable);
        EXPECT_EQ(count(), entries) << "nothing left";
        EXPECT_EQ(read_file(executable), "old program");
        // The error text itself is returned, so each case compares the exact sentence.
        return result ? "replaceable" : result.error();
    }

    // The one sentence meant for a folder closed to this user; the system's error goes in
    // parentheses.
    static std::string installed_for_all_users(const fs::path& folder, std::string_view error) {
        return "this user can't replace the program in " + folder.string() + " (" + std::string(error) +
               "): it was installed for all users, so update it the way it was installed.";
    }

    TempFolder folder_;
};

TEST_F(CheckReplaceable, TellsAClosedFolderFromALimitOnFileSizes) {
    const auto folder = folder_.folder("app");
    const auto executable = put_program(folder);
    const auto as_ordinary_user = [&] {
        // The ordinary user's file rights last only while the lambda runs, so the permission
        // changes between calls are made with the test's own rights.
        const brondal::testing::OrdinaryUserFileRights ordinary;
        return checked(executable);
    };
    EXPECT_EQ(as_ordinary_user(), "replaceable");
    // 0555 closes the folder to writes, which gives the all-users sentence.
    fs::permissions(folder, fs::perms(0555));
    EXPECT_EQ(as_ordinary_user(), installed_for_all_users(folder, "Permission denied"));

    // Below the program's size: the new one would not fit, whoever installed it.
    fs::permissions(folder, fs::perms(0755));
    const auto limited = [&] {
        // A file-size limit of 4 for this process, below the program's 11 bytes, so no copy of it
        // fits; the plain system error is expected, not the all-users sentence.
        const brondal::testing::FileSizeLimit limit(4);
        return checked(executable);
    }();
    EXPECT_EQ(limited, "File too large");
}

TEST_F(CheckReplaceable, TellsAReadOnlyFileSystemFromAFullOne) {
    using brondal::testing::TestMount;
    struct Case {
        const char* what;
        std::function<TestMount(const fs::path& folder)> make;
        std::string expected;
    };
    const auto read_only = folder_.folder("read-only");
    const Case cases[] = {
        {"read-only",
         [&](const fs::path& folder) {
             // The program is put in place first, then the folder is mounted read-only over it.
             put_program(folder);
             return TestMount::read_only(folder);
         },
         installed_for_all_users(read_only, "Read-only file system")},
        {"full",
         [&](const fs::path& folder) {
             // The program is written after the mount, so it lives on the small tmpfs. The filler
             // then grows in 4096-byte pages until a write fails.
             auto mount = TestMount::tmpfs(folder, "size=64k,mode=0777");
             put_program(folder);
             // An empty file would still fit; the new program would not.
             std::ofstream filler(folder / "filler", std::ios::binary);
             const std::string page(4096, 'x');
             while (filler.write(page.data(), static_cast<std::streamsize>(page.size()))) {
             }
             return mount;
         },
         "No space left on device"},
        {"out of files",
         [&](const fs::path& folder) {
             // The folder itself and the program.
             auto mount = TestMount::tmpfs(folder, "nr_inodes=2,mode=0777");
             put_program(folder);
             return mount;
         },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = folder_.folder(c.what);
        const auto mount = c.make(folder);
        // GTEST_SKIP ends the whole test, so cases after a refused mount are not run either.
        if (!mount.refusal().empty()) GTEST_SKIP() << mount.refusal();
        // Taken after the mount is made, so only the check itself runs with an ordinary user's
        // rights.
        const brondal::testing::OrdinaryUserFileRights ordinary;
        EXPECT_EQ(checked(folder / "brondal-uploader"), c.expected);
    }
}

class InstallExecutable : public ::testing::Test {
  protected:
    void SetUp() override {
        executable_ = folder_.write("app/brondal-uploader", OLD_BYTES);
        // 0750 is not a default mode, so keeping it across installs shows the mode is carried from
        // the old program.
        fs::permissions(executable_, fs::perms(0750));
    }

    // The old program is there as it was, with nothing left beside it.
    void expect_old_program_in_place() const {
        EXPECT_EQ(read_file(executable_), OLD_BYTES);
        EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0750));
        EXPECT_EQ(folder_entries(executable_.parent_path()), std::vector<std::string>{"brondal-uploader"});
    }

    // The new program's file as a download leaves it.
    platform::ReplacementFile package(std::string_view bytes) const {
        // A package as a download leaves it, but with no signature or kind check, for cases that
        // start from an already verified file.
        auto file = new_program_file(executable_);
        EXPECT_TRUE(file) << (file ? "" : file.error());
        EXPECT_TRUE(file->write(bytes));
        return std::move(*file);
    }

    // Split for the same reason as ELF_PACKAGE: "\x7fELF" would take the E into the escape.
    static constexpr std::string_view OLD_BYTES =
        "\x7f"
        "ELF the old program";
    TempFolder folder_;
    fs::path executable_;
};

TEST_F(InstallExecutable, KeepsTheOldProgramWhenTheNewOneCannotBeWritten) {
    const MinisignKey key;
    // 122 bytes, above the 64-byte file-size limit below, so writing the download into its file
    // fails partway.
    const std::string new_bytes = ELF_PACKAGE + std::string(100, 'x');
    FakeSite site;
    site.on("GET", "/brondal-uploader", package_response(new_bytes));
    const auto release =
        release_at(site.url() + "/brondal-uploader", "0.4.0", key.sign(new_bytes, "version:0.4.0"));
    // Running as root, a folder without write permission still takes new files; a file-size limit on this
    // process makes the write of the new program fail instead.
    const auto downloaded = [&] {
        const brondal::testing::FileSizeLimit limit(64);
        return fetch_verified_package(release, {{}, key.public_key(), "0.3.11"}, executable_);
    }();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "File too large");
    // The failed download leaves its file removed and the old program untouched.
    expect_old_program_in_place();
}

TEST_F(InstallExecutable, PutsTheOldProgramBackWhenTheNewOneCannotStart) {
    std::string seen_content;
    fs::perms seen_permissions = fs::perms::none;
    // The stub sees the new program at the executable's path at the moment of starting; its
    // failure text makes install_executable restore the old one.
    const auto failure = install_executable(package(ELF_PACKAGE), executable_, [&](const fs::path& path) {
        seen_content = read_file(path);
        seen_permissions = fs::status(path).permissions();
        return std::string("Exec format error");
    });
    EXPECT_EQ(failure, "Exec format error");
    // What was started was the new program, executable by whoever could run the old one.
    EXPECT_EQ(seen_content, ELF_PACKAGE);
    // 0750 is the old program's mode carried over to the new one.
    EXPECT_EQ(seen_permissions, fs::perms(0750));
    expect_old_program_in_place();
}

// The package goes into a new file of the install's own beside the executable: never into what a link or
// a second name planted at the temporary name leads to, and nothing is left there afterwards.
TEST_F(InstallExecutable, NeverWritesThroughWhatStandsAtTheTemporaryName) {
    const fs::path temporary = executable_.parent_path() / ".brondal-uploader.update";
    const fs::path victim = folder_.path() / "victim";
    for (const auto& c : brondal::testing::PLANTED_AT_TEMPORARY_NAMES) {
        SCOPED_TRACE(c.what);
        // The victim is rewritten with 0600 on each case, so a write or mode change through a
        // planted link would show.
        fs::permissions(folder_.write("victim", "keep"), fs::perms(0600));
        // Plants something at the temporary name that leads to the victim or to the path
        // "created"; `c.what` names each case.
        c.plant(temporary, victim, folder_.path() / "created");
        std::string started;
        const auto failure = install_executable(package(ELF_PACKAGE), executable_, [&](const fs::path& path) {
            started = read_file(path);
            return std::string("Exec format error");
        });
        EXPECT_EQ(failure, "Exec format error");
        EXPECT_EQ(started, ELF_PACKAGE);
        EXPECT_EQ(read_file(victim), "keep");
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
        // No file may appear at the path a planted link leads to where nothing stood.
        EXPECT_FALSE(fs::exists(folder_.path() / "created"));
        expect_old_program_in_place();
    }
}

// Another account of the user's group races the install to run its own program in the place of the checked
// one: it opens the new program's file for writing at some moment and, where it is let in, writes its own
// bytes over the start after the check. Under umask 000 every file made with the system's defaults would
// let it in; the install's own are this user's alone, and the installed program is writable by no one else.
TEST_F(InstallExecutable, AnotherAccountCanNeverWriteTheCheckedProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
    using brondal::testing::OtherAccountWriter;
    using Opens = OtherAccountWriter::Opens;
    // Under umask 000 a file made with default modes would be world writable, so every mode seen
    // below must be one the install sets itself.
    const brondal::testing::ScopedUmask umask(0);
    // Both folders let the other account reach the files but not create or rename entries.
    fs::permissions(folder_.path(), fs::perms(0755));
    fs::permissions(executable_.parent_path(), fs::perms(0755));
    const fs::path temporary = executable_.parent_path() / ".brondal-uploader.update";
    const std::string their_program =
        "\x7f"
        "ELF their own program";

    const MinisignKey key;
    FakeSite site;
    site.on("GET", "/brondal-uploader", package_response(ELF_PACKAGE));
    const auto release =
        release_at(site.url() + "/brondal-uploader", "0.4.0", key.sign(ELF_PACKAGE, "version:0.4.0"));
    const UpdaterConfig config{{}, key.public_key(), "0.3.11"};

    // What the racer's open gave; where it was let in, it has written by the return.
    const auto opened_then_wrote = [](const OtherAccountWriter& racer) {
        const std::string opened = racer.report();
        if (opened != "opened") return opened;
        racer.tell();
        return opened + ", " + racer.report();
    };
    enum class Moment { AsTheFileAppears, HoldingAStaleFile, AfterTheCheck, AsTheNewProgramStarts };
    struct Case {
        const char* what;
        Moment moment;
        std::string outcome;
    };
    const Case cases[] = {
        {"as soon as the file appears", Moment::AsTheFileAppears, "refused: Permission denied"},
        // An earlier install, killed, left its file, which the racer opened and keeps open.
        {"through a stale file it held open", Moment::HoldingAStaleFile, "opened, wrote"},
        {"between the check and the install", Moment::AfterTheCheck, "refused: Permission denied"},
        {"as the new program starts", Moment::AsTheNewProgramStarts, "refused: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As a program installed under umask 002 would be.
        fs::permissions(executable_, fs::perms(0775));
        std::unique_ptr<OtherAccountWriter> racer;
        std::string outcome;
        if (c.moment == Moment::AsTheFileAppears)
            racer = OtherAccountWriter::start(temporary, Opens::AsSoonAsItAppears, their_program);
        if (c.moment == Moment::HoldingAStaleFile) {
            // A stale update file open to everyone, which the racer opens and writes the word
            // "opened" to report before any install starts.
            fs::permissions(folder_.write(temporary.lexically_relative(folder_.path()), "stale"),
                            fs::perms(0666));
            racer = OtherAccountWriter::start(temporary, Opens::WhenTold, their_program);
            racer->tell();
            outcome = racer->report();
        }

        // The fetch puts the package into a new file of its own instead of reusing the stale one
        // the racer holds.
        auto package = fetch_verified_package(release, config, executable_);
        ASSERT_TRUE(package) << package.error();
        if (c.moment == Moment::AfterTheCheck) {
            racer = OtherAccountWriter::start(temporary, Opens::WhenTold, their_program);
            racer->tell();
        }
        if (c.moment == Moment::HoldingAStaleFile) {
            racer->tell();
            outcome += ", " + racer->report();
        } else if (racer) {
            outcome = opened_then_wrote(*racer);
        }

        std::string started;
        fs::perms started_permissions = fs::perms::none;
        const auto failure = install_executable(std::move(*package), executable_, [&](const fs::path& path) {
            if (c.moment == Moment::AsTheNewProgramStarts) {
                // The racer tries to open the very path that is about to start, after the new
                // program has been put in place.
                racer = OtherAccountWriter::start(path, Opens::WhenTold, their_program);
                racer->tell();
                outcome = opened_then_wrote(*racer);
            }
            started = read_file(path);
            started_permissions = fs::status(path).permissions();
            return std::string("Exec format error");
        });
        EXPECT_EQ(failure, "Exec format error");
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(started, ELF_PACKAGE);
        EXPECT_EQ(started_permissions, fs::perms(0755));
        // Whatever the racer did, the failed start leaves the old bytes back and nothing beside
        // them.
        EXPECT_EQ(read_file(executable_), OLD_BYTES);
        EXPECT_EQ(folder_entries(executable_.parent_path()), std::vector<std::string>{"brondal-uploader"});
    }
}

// Killed at any instant of an install, whose new program here can't start so that the installs follow one
// another, the program leaves the old program or the new one at the executable's path, runnable; the next
// start removes what the install kept, and the next install goes ahead.
TEST_F(InstallExecutable, KilledAtAnyInstantLeavesTheOldOrTheNewProgram) {
    // About 1 MiB, so writing and replacing take long enough for a kill to land inside an install.
    const std::string new_bytes = ELF_PACKAGE + std::string(1 << 20, 'x');
    // A fixed seed, so every run tries the same kill delays.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child installs in a loop until killed, since its stub always fails. _exit(1) on a
        // failed file shows up as a normal exit, which the WIFSIGNALED check below rejects.
        if (child == 0) {
            while (true) {
                auto file = new_program_file(executable_);
                if (!file || !file->write(new_bytes)) ::_exit(1);
                install_executable(std::move(*file), executable_,
                                   [](const fs::path&) { return std::string("Exec format error"); });
            }
        }
        // A delay of up to 50 ms before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 50000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed on its own";
        const std::string content = read_file(executable_);
        // Whole old or whole new, never a partial file, whenever the kill landed.
        ASSERT_TRUE(content == OLD_BYTES || content == new_bytes)
            << "round " << round << ": " << content.size() << " bytes";
        // Either program keeps the old 0750 mode, so the new one is never left with a mode of its
        // own.
        EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0750)) << "round " << round;
    }
    // Clears what killed rounds kept of earlier programs; it must succeed whether or not anything
    // was kept.
    ASSERT_TRUE(remove_previous_program(executable_));
    const auto failure = install_executable(package(ELF_PACKAGE), executable_,
                                            [](const fs::path&) { return std::string("Exec format error"); });
    EXPECT_EQ(failure, "Exec format error");
    // Only the executable remains, so no update file left by a killed round survives the next
    // install.
    EXPECT_EQ(folder_entries(executable_.parent_path()), std::vector<std::string>{"brondal-uploader"});
}

TEST_F(InstallExecutable, FailsWithoutARunningExecutable) {
    const auto gone = folder_.path() / "gone" / "brondal-uploader";
    // Without the folder, even the new program's file cannot be made.
    EXPECT_EQ(error_of(new_program_file(gone)), "No such file or directory");
    fs::create_directory(gone.parent_path());
    // With the folder but no executable, the new file can be made; the install itself must then
    // fail.
    auto package = new_program_file(gone);
    ASSERT_TRUE(package);
    const auto failure =
        install_executable(std::move(*package), gone, [](const fs::path&) { return std::string("started"); });
    // The stub's "started" text never appears, so the failure came before any start.
    EXPECT_EQ(failure, "No such file or directory");
    // The package's file is gone too, leaving the folder empty.
    EXPECT_EQ(folder_entries(gone.parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace brondal::app::update
