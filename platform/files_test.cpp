/*
 * Tests the file services against real files in a fresh temporary folder per test, with links,
 * FIFOs, folders and stale names planted where the code must not follow or overwrite them. Reads
 * are checked for kind, size limit and piece boundaries; replacements for their permissions, their
 * temporary file and their one-step swap, including a child killed mid-write; probes are checked
 * against a tiny mounted file system. Scoped helpers change the umask, the file-size limit or the
 * acting user's rights only while they live, so every check after a helper's scope runs with the
 * test's own rights again.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/error_of.hpp"
#include "platform/testing/file_size_limit.hpp"
#include "platform/testing/ordinary_user.hpp"
#include "platform/testing/planted_files.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/temp_folder.hpp"
#include "platform/testing/test_mount.hpp"

namespace brondal::platform {
namespace {

using ::testing::UnorderedElementsAre;

// Sets only the last-write time: the first timespec is the access time, left as it is by
// UTIME_OMIT, and flags 0 follow a link. For example (-5, 250) gives 250 nanoseconds after a point
// 5 seconds before 1970, which checks negative seconds.
void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FilesTest : public ::testing::Test {
  protected:
    brondal::testing::TempFolder temp;
};

// A link reports its target's metadata, a FIFO reports Other without being opened, and a link to
// nothing fails as the missing file it leads to.
TEST_F(FilesTest, MetadataFollowsLinks) {
    const auto file = temp.write("a.lua", "12345");
    set_modified(file, -5, 250);
    const auto folder = temp.folder("dir");
    std::filesystem::create_symlink(file, temp.path() / "link");
    std::filesystem::create_symlink(temp.path() / "missing", temp.path() / "broken");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);

    const auto regular = file_metadata(temp.path() / "link");
    ASSERT_TRUE(regular);
    EXPECT_EQ(regular->kind, FileKind::Regular);
    EXPECT_EQ(regular->size, 5U);
    EXPECT_EQ(regular->modified, (FileTime{-5, 250}));
    EXPECT_EQ(file_metadata(folder)->kind, FileKind::Directory);
    EXPECT_EQ(file_metadata(temp.path() / "fifo")->kind, FileKind::Other);
    const auto broken = file_metadata(temp.path() / "broken");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, ReadsOnlyRegularFilesWithinTheLimit) {
    temp.write("ten", "0123456789");
    temp.folder("dir");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::error_code error;  // none: the content is read
    };
    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9 as TooLarge.
    const Case cases[] = {
        {"ten", 10, {}},
        {"ten", 9, make_error_code(FileError::TooLarge)},
        {"dir", 100, make_error_code(FileError::NotRegularFile)},
        {"fifo", 100, make_error_code(FileError::NotRegularFile)},  // must not wait for a writer
        {"missing", 100, std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = read_regular_file(temp.path() / c.name, c.limit);
        if (c.error) {
            ASSERT_FALSE(content);
            EXPECT_EQ(content.error(), c.error);
        } else {
            ASSERT_TRUE(content);
            EXPECT_EQ(*content, "0123456789");
        }
    }
    // The category's message text is checked here as well as the codes.
    EXPECT_EQ(make_error_code(FileError::NotRegularFile).message(), "not a regular file");
}

// Files under /proc claim a size of 0 and then deliver more, as a file does that grows after fstat.
TEST_F(FilesTest, ContentBeyondTheStatedSizeIsStillLimited) {
    // A limit of 1 MiB (1 << 20 bytes) lets the whole file through, showing it holds more than 20
    // bytes though its stated size is 0.
    const auto full = read_regular_file("/proc/self/status", 1 << 20);
    ASSERT_TRUE(full);
    ASSERT_GT(full->size(), 20U);
    // Only the bytes actually read can exceed 20 here, so this fails only if the limit is applied
    // while reading and not just to the size that fstat gives.
    const auto limited = read_regular_file("/proc/self/status", 20);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), make_error_code(FileError::TooLarge));
}

// The read-ahead's edges: pieces smaller and larger than it, a file that ends just past it, and a move
// between two reads that must carry the bytes read ahead but not yet given.
TEST_F(FilesTest, StreamedPiecesGiveEveryByteOnceAcrossTheReadAhead) {
    // 256 KiB pieces of read-ahead; the file is 2 * 262144 + 13 = 524301 bytes, so the last fill
    // holds only 13 bytes.
    constexpr std::size_t AHEAD = 256 * 1024;
    std::string content(2 * AHEAD + 13, '\0');
    // A byte that depends on its position, so a piece given twice, skipped or shifted changes the
    // string read back.
    for (std::size_t at = 0; at < content.size(); ++at)
        content[at] = static_cast<char>('a' + (at * 31 + at / 977) % 26);
    temp.write("log", content);
    // 4096 and 8192 bytes are well below the read-ahead; AHEAD - 1 leaves one byte unread after
    // the first fill, AHEAD takes exactly one fill, and AHEAD + 5 needs more than one fill for a
    // single piece.
    for (const std::size_t piece : {std::size_t{1} << 12, std::size_t{8192}, AHEAD - 1, AHEAD, AHEAD + 5}) {
        SCOPED_TRACE(piece);
        auto file = StreamedFile::open(temp.path() / "log", AHEAD);
        ASSERT_TRUE(file);
        std::vector<char> buffer(piece);
        std::string read;
        // One read before the move, so the moved-from object holds read-ahead bytes not yet given
        // out.
        const auto first = file->read(buffer);
        ASSERT_TRUE(first);
        read.append(buffer.data(), *first);
        // Move construction must carry the handle, the read-ahead and its begin and end positions.
        StreamedFile moved = std::move(*file);
        while (true) {
            const auto got = moved.read(buffer);
            ASSERT_TRUE(got);
            if (*got == 0) break;
            read.append(buffer.data(), *got);
        }
        // Compared with == so that a mismatch prints only the two sizes and not half a megabyte of
        // text.
        EXPECT_TRUE(read == content) << read.size() << " bytes read of " << content.size();
    }
}

TEST_F(FilesTest, StreamsRegularFilesInPiecesAndRefusesTheRest) {
    temp.write("ten", "0123456789");
    temp.folder("dir");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    // No read-ahead: each piece comes straight from the file. Ten bytes through a 4-byte buffer
    // give 4, 4, 2 and then 0, hence "0123|4567|89|".
    auto file = StreamedFile::open(temp.path() / "ten");
    ASSERT_TRUE(file);
    // Moved before any read, so the move must hand over a usable handle.
    auto moved = std::move(*file);
    std::array<char, 4> buffer{};
    std::string pieces;
    while (true) {
        const auto got = moved.read(buffer);
        ASSERT_TRUE(got);
        if (*got == 0) break;
        pieces += std::string(buffer.data(), *got) + "|";
    }
    EXPECT_EQ(pieces, "0123|4567|89|");

    EXPECT_EQ(error_of(StreamedFile::open(temp.path() / "dir")), make_error_code(FileError::NotRegularFile));
    // Must not wait for a writer.
    EXPECT_EQ(error_of(StreamedFile::open(temp.path() / "fifo")), make_error_code(FileError::NotRegularFile));
    EXPECT_EQ(error_of(StreamedFile::open(temp.path() / "missing")), std::errc::no_such_file_or_directory);
}

// A listing names links and FIFOs as they stand; the subfolder list follows links, so folder-link
// counts while file-link, fifo and broken (a link to nothing) do not.
TEST_F(FilesTest, ListsEntriesAndSubfolders) {
    temp.write("file");
    temp.write("sub/inner");
    std::filesystem::create_directory_symlink(temp.path() / "sub", temp.path() / "folder-link");
    std::filesystem::create_symlink(temp.path() / "file", temp.path() / "file-link");
    std::filesystem::create_directory_symlink(temp.path() / "missing", temp.path() / "broken");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    const auto at = [&](const char* name) { return temp.path() / name; };

    EXPECT_THAT(*list_directory(temp.path()),
                UnorderedElementsAre(at("file"), at("sub"), at("folder-link"), at("file-link"), at("broken"),
                                     at("fifo")));
    EXPECT_THAT(*list_subfolders(temp.path()), UnorderedElementsAre(at("sub"), at("folder-link")));
    EXPECT_EQ(error_of(list_directory(at("missing"))), std::errc::no_such_file_or_directory);
    // Listing below a regular file fails as not_a_directory.
    EXPECT_EQ(error_of(list_subfolders(at("file"))), std::errc::not_a_directory);
}

TEST_F(FilesTest, ReplaceSwapsTheContentInOneStep) {
    const auto target = temp.write("settings.json", "old");
    const auto temporary = temp.path() / "settings.json.tmp";
    ASSERT_TRUE(replace_file(target, temporary, "new"));
    EXPECT_EQ(brondal::testing::read_file(target), "new");
    // The temporary name is gone after the rename.
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // A temporary file that can't be made leaves the target as it was.
    const auto failed = replace_file(target, temp.path() / "missing" / "x.tmp", "newer");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(brondal::testing::read_file(target), "new");

    // So does a target that can't be replaced (a folder); the temporary file goes again.
    const auto folder = temp.folder("folder");
    // A file can't be renamed over a folder; symlink_status then makes sure not even a dangling
    // link is left at the temporary name.
    EXPECT_FALSE(replace_file(folder, temporary, "x"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Whatever stands at the temporary name, the new bytes go into a new file: never into a file that a link
// or a second name of a stale file leads to.
TEST_F(FilesTest, ReplaceWritesOnlyAFreshTemporaryFile) {
    namespace fs = std::filesystem;
    const auto target = temp.path() / "settings.json";
    const auto temporary = temp.path() / "settings.json.tmp";
    const auto victim = temp.path() / "victim";
    // A round with nothing planted, then one round for each entry of the planted table, each
    // called with the temporary name, the victim and a path that must never come to exist.
    std::vector<brondal::testing::Planted> cases = {
        {"nothing", [](const fs::path&, const fs::path&, const fs::path&) {}}};
    cases.insert(cases.end(), std::begin(brondal::testing::PLANTED_AT_TEMPORARY_NAMES),
                 std::end(brondal::testing::PLANTED_AT_TEMPORARY_NAMES));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The victim is written again at 0600 each round so that any write or permission change
        // through the planted item shows.
        fs::permissions(temp.write("victim", "keep"), fs::perms(0600));
        c.plant(temporary, victim, temp.path() / "created");
        ASSERT_TRUE(replace_file(target, temporary, "new", fs::perms(0640)));
        EXPECT_EQ(brondal::testing::read_file(target), "new");
        // Exactly 0640, given explicitly, whatever the process's umask.
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
        EXPECT_EQ(brondal::testing::read_file(victim), "keep");
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
        EXPECT_FALSE(fs::exists(temp.path() / "created"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        // Removed so that the next round starts without a target and replace_file also makes a
        // file where none was.
        fs::remove(target);
    }
}

// A file written in pieces changes nothing at its path until committed, reads back what was written, and
// goes again when dropped uncommitted, also when another one is moved over it.
TEST_F(FilesTest, AReplacementFileTakesThePlaceOnlyWhenCommitted) {
    namespace fs = std::filesystem;
    const auto target = temp.write("program", "old");
    const auto temporary = temp.path() / ".program.new";
    // Returns the bytes read, or the error message in their place, so that one comparison covers
    // both. The piece is 3 bytes: "new bytes" gives "new" at 0, the 2-byte tail "es" at 7, and ""
    // at 9, its end.
    const auto read_back = [](const ReplacementFile& file, std::uint64_t offset) {
        std::array<char, 3> piece{};
        const auto got = file.read_at(offset, piece);
        return got ? std::string(piece.data(), *got) : got.error().message();
    };
    {
        auto file = ReplacementFile::create(target, temporary);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("new "));
        ASSERT_TRUE(file->write("bytes"));
        EXPECT_EQ(read_back(*file, 0), "new");
        EXPECT_EQ(read_back(*file, 7), "es");
        EXPECT_EQ(read_back(*file, 9), "");
        // Writing has left the target untouched.
        EXPECT_EQ(brondal::testing::read_file(target), "old");
        ReplacementFile moved = std::move(*file);
        auto other = ReplacementFile::create(target, temp.path() / ".program.other");
        ASSERT_TRUE(other);
        // Move assignment over an uncommitted file must discard that file's temporary, checked
        // just below; `moved` then holds the other one, removed when the scope ends.
        moved = std::move(*other);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    }
    EXPECT_EQ(brondal::testing::read_file(target), "old");
    // Both uncommitted files are gone: only the untouched target is left.
    EXPECT_EQ(*list_directory(temp.path()), std::vector<fs::path>{target});

    auto file = ReplacementFile::create(target, temporary);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    // The commit gives exactly 0750, executable bits included.
    ASSERT_TRUE(file->commit(fs::perms(0750)));
    EXPECT_EQ(brondal::testing::read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    EXPECT_EQ(*list_directory(temp.path()), std::vector<fs::path>{target});
}

// Until it takes the place of the old file, a replacement is this user's alone whatever the umask, so that
// no one else can open it to write into it; then it gets the given permissions, or those of any new file.
TEST_F(FilesTest, AReplacementIsThisUsersAloneUntilItTakesThePlace) {
    namespace fs = std::filesystem;
    const auto target = temp.path() / "settings.json";
    const auto temporary = temp.path() / "settings.json.tmp";
    // From no mask to 0077; with 0077 the default becomes 0666 & ~0077 = 0600, and with 0022 it
    // becomes 0644.
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE(mask);
        const brondal::testing::ScopedUmask umask(mask);
        for (const auto permissions : {std::optional<fs::perms>(), std::optional(fs::perms(0751))}) {
            auto file = ReplacementFile::create(target, temporary);
            ASSERT_TRUE(file);
            // 0600 right after creation even under mask 0000, which would otherwise allow 0666.
            EXPECT_EQ(fs::status(temporary).permissions(), fs::perms(0600));
            ASSERT_TRUE(file->write("new"));
            // Writing does not widen the permissions either.
            EXPECT_EQ(fs::status(temporary).permissions(), fs::perms(0600));
            ASSERT_TRUE(file->commit(permissions));
            // No permissions given: those of any new file, 0666 less the mask; otherwise exactly
            // 0751.
            EXPECT_EQ(fs::status(target).permissions(), permissions.value_or(fs::perms(0666 & ~mask)));
        }
    }
}

// A replacement can keep the file it replaces under a name of its own beside it, from where that file goes
// back in one step: never what stood at that name before, whoever owns the file it replaces, and with
// nothing changed where the name can't be had.
TEST_F(FilesTest, AReplacedFileKeptBesideGoesBackInOneStep) {
    namespace fs = std::filesystem;
    const auto folder = temp.folder("app");
    const auto program = folder / "program";
    const auto temporary = folder / ".program.new";
    const auto kept = folder / ".program.previous";
    const auto victim = temp.path() / "victim";
    // Reachable by the ordinary user, who may write the program's folder.
    fs::permissions(temp.path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(0777));
    std::vector<brondal::testing::Planted> cases = {
        {"nothing", [](const fs::path&, const fs::path&, const fs::path&) {}}};
    cases.insert(cases.end(), std::begin(brondal::testing::PLANTED_AT_TEMPORARY_NAMES),
                 std::end(brondal::testing::PLANTED_AT_TEMPORARY_NAMES));
    for (const auto& c : cases) {
        // Another user's file can't get a second name where the system protects links.
        for (const bool another_users : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (another_users ? ", another user's file" : ""));
            fs::permissions(temp.write("app/program", "old"), fs::perms(0755));
            fs::permissions(temp.write("victim", "keep"), fs::perms(0600));
            // This time the item is planted at the kept name, which commit_keeping must clear
            // without following.
            c.plant(kept, victim, temp.path() / "created");
            {
                // Emplaced only on the second pass and held through the commit and the put_back;
                // it ends at the closing brace, before the checks that follow.
                std::optional<brondal::testing::OrdinaryUserFileRights> ordinary;
                if (another_users) ordinary.emplace();
                auto file = ReplacementFile::create(program, temporary);
                ASSERT_TRUE(file);
                ASSERT_TRUE(file->write("new"));
                ASSERT_TRUE(file->commit_keeping(kept, fs::perms(0755)));
                EXPECT_EQ(brondal::testing::read_file(program), "new");
                EXPECT_EQ(brondal::testing::read_file(kept), "old");
                EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
                // Returns the old file, with its own 0755, to the program's name in one rename.
                ASSERT_TRUE(put_back(kept, program));
            }
            EXPECT_EQ(brondal::testing::read_file(victim), "keep");
            EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
            EXPECT_FALSE(fs::exists(temp.path() / "created"));
            EXPECT_EQ(brondal::testing::read_file(program), "old");
            EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
            // Only the program remains: the kept name was used up by put_back, the temporary is
            // gone and the planted item was removed rather than followed.
            EXPECT_EQ(*list_directory(folder), std::vector<fs::path>{program});
        }
    }

    // Writing a file inside makes the kept name a folder with an entry, which commit_keeping must
    // neither remove nor replace.
    temp.write("app/.program.previous/inside");
    auto file = ReplacementFile::create(program, temporary);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    // The commit fails as is_a_directory, the old program stays in place and the temporary file is
    // removed.
    EXPECT_EQ(error_of(file->commit_keeping(kept)), std::errc::is_a_directory);
    EXPECT_EQ(brondal::testing::read_file(program), "old");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    // With nothing kept at the given name, put_back fails as the missing file.
    EXPECT_EQ(error_of(put_back(temp.path() / "missing", program)), std::errc::no_such_file_or_directory);
}

// A write that fails part-way (here past this process's file-size limit) removes its temporary file.
TEST_F(FilesTest, AFailedReplaceLeavesNoTemporaryFile) {
    const auto target = temp.write("settings.json", "old");
    const auto temporary = temp.path() / "settings.json.tmp";
    // The lambda is called at once, so the 4-byte limit lasts only for this call and the checks
    // below run without it.
    const auto failed = [&] {
        const brondal::testing::FileSizeLimit limit(4);
        return replace_file(target, temporary, "longer than the limit");
    }();

    ASSERT_FALSE(failed);
    // The 21-byte write fails past 4 bytes as file_too_large, after the temporary file was made.
    EXPECT_EQ(failed.error(), std::errc::file_too_large);
    EXPECT_EQ(brondal::testing::read_file(target), "old");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
}

TEST_F(FilesTest, ProbeTellsWhetherTheTemporaryFileCanBeMade) {
    namespace fs = std::filesystem;
    // Reachable by the ordinary user, so that only each folder's own rights decide.
    fs::permissions(temp.path(), fs::perms(0755));
    const auto open_folder = temp.folder("open");
    fs::permissions(open_folder, fs::perms(0777));
    const auto closed_folder = temp.folder("closed");
    fs::permissions(closed_folder, fs::perms(0555));
    temp.write("victim", "keep");
    // A link to the victim stands at the probe's name in the open folder; the probe must remove
    // it, not write through it.
    fs::create_symlink(temp.path() / "victim", open_folder / "x.tmp");

    {
        // While this lives the 0555 folder must refuse the probe's file with permission_denied,
        // and the 0777 folder must let it be made.
        const brondal::testing::OrdinaryUserFileRights ordinary;
        EXPECT_TRUE(probe_temporary_file(open_folder / "x.tmp", 100));
        const auto closed = probe_temporary_file(closed_folder / "x.tmp", 100);
        ASSERT_FALSE(closed);
        EXPECT_EQ(closed.error(), std::errc::permission_denied);
    }
    EXPECT_EQ(brondal::testing::read_file(temp.path() / "victim"), "keep");
    // The probe removed both its own file and the planted link, leaving the open folder empty.
    EXPECT_TRUE(fs::is_empty(open_folder));
    EXPECT_TRUE(fs::is_empty(closed_folder));
}

// An empty file fits on a full disk: the probe also asks for the room that the file is to take.
TEST_F(FilesTest, ProbeNeedsRoomForItsBytesAndAFreeFile) {
    namespace fs = std::filesystem;
    const auto folder = temp.folder("small");
    // 16 pages of 4 KiB; the folder itself and two files.
    const auto mount = brondal::testing::TestMount::tmpfs(folder, "size=64k,nr_inodes=3");
    // Where the mount can't be made, the test is skipped with the reason the mount gives.
    if (!mount.refusal().empty()) GTEST_SKIP() << mount.refusal();
    const auto probe = [&](std::uint64_t bytes) { return probe_temporary_file(folder / "x.tmp", bytes); };

    // 48 KiB is 12 of the 16 pages and fits; 80 KiB is 20 pages and can't.
    EXPECT_TRUE(probe(48 * 1024));
    EXPECT_EQ(error_of(probe(80 * 1024)), std::errc::no_space_on_device);

    // Written a page at a time until a write fails, so no page is left; the filler takes the
    // second of the three files.
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string page(4096, 'x');
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size()))) {
    }
    // The probe's empty file still gets the third and last file.
    EXPECT_TRUE(probe(0)) << "an empty file still fits";
    // One byte needs a page and none is free.
    EXPECT_EQ(error_of(probe(1)), std::errc::no_space_on_device);

    temp.write("small/last");
    // With all three files used, even an empty temporary file can't be made.
    EXPECT_EQ(error_of(probe(0)), std::errc::no_space_on_device) << "no file is left to make";
    // The folder holds only filler and last: the failed probes left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "nothing left";
}

TEST_F(FilesTest, MoveNeverReplacesWhatStandsAtTheNewName) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void()> make_from;
        // Null means nothing stands at `to` and the move must go ahead.
        std::function<void()> make_to;  // nothing: the move goes ahead
    };
    const auto from = temp.path() / "settings.json";
    const auto to = temp.path() / "settings.json.bad";
    const auto victim = temp.write("victim", "keep");
    const Case cases[] = {
        {"a file to nothing", [&] { temp.write("settings.json", "x"); }, nullptr},
        {"a folder to nothing", [&] { temp.write("settings.json/x"); }, nullptr},
        {"a file onto a file", [&] { temp.write("settings.json", "x"); },
         [&] { temp.write("settings.json.bad", "old"); }},
        {"a file onto a folder with entries", [&] { temp.write("settings.json", "x"); },
         [&] { temp.write("settings.json.bad/inner", "old"); }},
        {"a file onto an empty folder", [&] { temp.write("settings.json", "x"); },
         [&] { temp.folder("settings.json.bad"); }},
        {"a folder onto a file", [&] { temp.write("settings.json/x"); },
         [&] { temp.write("settings.json.bad", "old"); }},
        {"a file onto a link to another file", [&] { temp.write("settings.json", "x"); },
         [&] { fs::create_symlink(victim, to); }},
        {"a file onto a link to nothing", [&] { temp.write("settings.json", "x"); },
         [&] { fs::create_symlink(temp.path() / "missing", to); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make_from();
        // Taken without following links, to check afterwards that `from` is still the same kind of
        // thing.
        const auto from_kind = fs::symlink_status(from).type();
        if (c.make_to) {
            c.make_to();
            const auto to_kind = fs::symlink_status(to).type();
            // Each refused case leaves both names as they were, and a file or folder at `to` keeps
            // its content.
            EXPECT_EQ(error_of(move_without_replacing(from, to)), std::errc::file_exists);
            EXPECT_EQ(fs::symlink_status(from).type(), from_kind);
            EXPECT_EQ(fs::symlink_status(to).type(), to_kind);
            if (to_kind == fs::file_type::regular) {
                EXPECT_EQ(brondal::testing::read_file(to), "old");
            }
            if (to_kind == fs::file_type::directory && fs::exists(to / "inner")) {
                EXPECT_EQ(brondal::testing::read_file(to / "inner"), "old");
            }
        } else {
            ASSERT_TRUE(move_without_replacing(from, to));
            EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
            EXPECT_EQ(fs::symlink_status(to).type(), from_kind);
        }
        // remove_all doesn't follow links, so the victim survives the cleanup of the link cases.
        fs::remove_all(from);
        fs::remove_all(to);
    }
    EXPECT_EQ(brondal::testing::read_file(victim), "keep");
    // The move onto a dangling link did not create its target.
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
    // Once the loop has removed both names, moving a name that is not there fails as the missing
    // file.
    EXPECT_EQ(error_of(move_without_replacing(from, to)), std::errc::no_such_file_or_directory);
}

// Killed at any instant, a replacement leaves the whole old or the whole new content.
TEST_F(FilesTest, ReplaceKilledAtAnyInstantKeepsOldOrNew) {
    // 1 MiB each, so that one replacement spans many writes and a kill can land inside any of
    // them.
    const std::string first(1 << 20, 'a');
    const std::string second(1 << 20, 'b');
    const auto target = temp.path() / "settings.json";
    const auto temporary = temp.path() / "settings.json.tmp";
    ASSERT_TRUE(replace_file(target, temporary, first));
    // A fixed seed, so the kill delays are the same on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child alternates the two contents until a replacement fails; _exit then ends it with
        // status 1 without running the parent's exit handlers, which the parent reports as not
        // killed.
        if (child == 0) {
            while (replace_file(target, temporary, second) && replace_file(target, temporary, first)) {
            }
            ::_exit(1);
        }
        // Waits 0 to 49999 microseconds before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 50000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed on its own";
        const auto content = brondal::testing::read_file(target);
        // A half-written or empty target matches neither string. The temporary file left by a kill
        // is stale in the next round, which replace_file removes before making its own.
        ASSERT_TRUE(content == first || content == second)
            << "round " << round << ": " << content.size() << " bytes";
    }
}

TEST_F(FilesTest, CreatesMissingFolders) {
    ASSERT_TRUE(make_directories(temp.path() / "a" / "b"));
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "a" / "b"));
    const auto file = temp.write("file");
    // A folder can't be made below a regular file.
    EXPECT_FALSE(make_directories(file / "below"));
}

}  // namespace
}  // namespace brondal::platform
