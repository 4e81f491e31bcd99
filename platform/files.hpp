#pragma once

// File services: metadata, bounded reads of regular files, folder listing and atomic replacement. Reads
// and metadata follow symbolic links; a replacement never writes through one. Each call reports the
// operating system's error as a std::error_code.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace brondal::platform {

enum class FileKind { Regular, Directory, Other };

// A last-write time: whole seconds since 1970-01-01 UTC (negative before) and the nanoseconds after them.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

struct FileMetadata {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    FileTime modified;
    std::filesystem::perms permissions = std::filesystem::perms::none;
};

// Errors of our own beside the operating system's, in `file_error_category()`.
enum class FileError {
    NotRegularFile = 1,  // "not a regular file"
    TooLarge,            // "the file is larger than the size limit"
};
const std::error_category& file_error_category();
std::error_code make_error_code(FileError error);

Expected<FileMetadata, std::error_code> file_metadata(const std::filesystem::path& path);

// The whole content of a regular file of at most `max_bytes` bytes. Anything that is not a regular file
// is refused without blocking (a FIFO has no writer to wait for), and a file that grows past the limit
// while it is read is refused as too large.
Expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes);

// Where every buffer that the system fills from a file should start: its copy into one that starts off a
// 64-byte line runs about three times slower on some processors (AMD Zen 3).
inline constexpr std::size_t READ_BUFFER_ALIGNMENT = 64;

// A regular file read from its start to its end in pieces, through the caller's buffer so that memory stays
// fixed however large the file is. Like `read_regular_file`, the open refuses anything that is not a
// regular file without blocking.
class StreamedFile {
  public:
    // `read_ahead`: when not 0, pieces are served from a read-ahead of that many bytes, for a reader of
    // small pieces: a system call costs as much as copying tens of kilobytes. Without it every piece is
    // read from the file as it is asked for, so a change to the file shows in the next piece.
    static Expected<StreamedFile, std::error_code> open(const std::filesystem::path& path,
                                                        std::size_t read_ahead = 0);
    StreamedFile(StreamedFile&& other) noexcept;
    StreamedFile& operator=(StreamedFile&& other) noexcept;
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;
    ~StreamedFile();

    // The next bytes, at most `buffer.size()`; 0 at the end of the file.
    Expected<std::size_t, std::error_code> read(std::span<char> buffer);
    // The file may have grown or shrunk since.
    std::uint64_t size_at_open() const { return size_at_open_; }

  private:
    StreamedFile(std::intptr_t handle, std::uint64_t size, std::size_t read_ahead)
        : handle_(handle), size_at_open_(size), read_ahead_(read_ahead) {}
    std::intptr_t handle_;  // the system's own handle, or NO_HANDLE once moved from
    std::uint64_t size_at_open_;
    struct FreeAligned {
        void operator()(char* data) const;
    };
    std::size_t read_ahead_;
    std::unique_ptr<char[], FreeAligned> ahead_;  // allocated at the first read
    std::size_t ahead_begin_ = 0;
    std::size_t ahead_end_ = 0;
    static constexpr std::intptr_t NO_HANDLE = -1;
};

// The paths of a folder's entries ("." and ".." left out), in the order the system lists them.
Expected<std::vector<std::filesystem::path>, std::error_code> list_directory(
    const std::filesystem::path& path);

// The entries of a folder that are folders themselves, links followed, in listing order.
Expected<std::vector<std::filesystem::path>, std::error_code> list_subfolders(
    const std::filesystem::path& path);

// Creates the folder and every missing folder above it.
Expected<void, std::error_code> make_directories(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that it holds either the old or the new content at every instant, even
// across a crash: the bytes go to `temporary` and reach the disk before `temporary` is renamed over `path`;
// the folder is then flushed so that the rename lasts too. `temporary` is always a new file: a stale one
// of that name is removed first, a link there is never followed, and on failure it is removed again. It is
// this user's alone (0600) from its creation until it is committed, so that no other account can hold it
// open to write into it; then it gets exactly `permissions`, or else those of any new file (0666 less the
// process's umask), before it takes the place of the old one.
Expected<void, std::error_code> replace_file(
    const std::filesystem::path& path, const std::filesystem::path& temporary, std::string_view bytes,
    std::optional<std::filesystem::perms> permissions = std::nullopt);

// A new file that takes the place of `path` once committed, written piece by piece so that its content need
// never be in memory at once. It is made as `replace_file` makes its temporary file; until the commit
// nothing at `path` changes, and one dropped uncommitted, or whose commit failed before the rename, is
// removed.
class ReplacementFile {
  public:
    static Expected<ReplacementFile, std::error_code> create(const std::filesystem::path& path,
                                                             const std::filesystem::path& temporary);
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Adds the bytes at the end.
    Expected<void, std::error_code> write(std::string_view bytes);
    // What was written, from `offset` on, at most `buffer.size()` bytes; 0 at the end.
    Expected<std::size_t, std::error_code> read_at(std::uint64_t offset, std::span<char> buffer) const;
    // The bytes reach the disk, the file gets exactly `permissions` (else those of any new file), takes the
    // place of `path`, and the folder is flushed so that the rename lasts too.
    Expected<void, std::error_code> commit(std::optional<std::filesystem::perms> permissions = std::nullopt);
    // As `commit`, and the file that stood at `path` keeps the name `kept` in the same folder (what stood
    // there is removed first, never followed), from where `put_back` returns it in one step. On failure the
    // old file is at `path` again.
    Expected<void, std::error_code> commit_keeping(
        const std::filesystem::path& kept, std::optional<std::filesystem::perms> permissions = std::nullopt);

  private:
    // Its folder's form, for files in a folder held open.
    friend Expected<void, std::error_code> replace_file_in(int folder, const std::string& name,
                                                           const std::string& temporary,
                                                           std::string_view bytes);
    ReplacementFile(int folder, std::filesystem::path path, std::filesystem::path temporary, int handle)
        : folder_(folder), path_(std::move(path)), temporary_(std::move(temporary)), handle_(handle) {}
    void discard() noexcept;
    int folder_;  // what `path_` and `temporary_` are relative to: a folder held open, or the working folder
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int handle_;  // -1 once committed, discarded or moved from
};

// Fails as `replace_file` would when it cannot make its `temporary` file now, or find room on the disk for
// `bytes` in it: the file is made, given that room, and removed.
Expected<void, std::error_code> probe_temporary_file(const std::filesystem::path& temporary,
                                                     std::uint64_t bytes);

// Puts the file kept at `kept` (by `ReplacementFile::commit_keeping`) back at `path` in one step, whatever
// took its place there meanwhile; the folder is then flushed.
Expected<void, std::error_code> put_back(const std::filesystem::path& kept,
                                         const std::filesystem::path& path);

// Removes the file, or the link, at `path`; nothing there is no failure.
Expected<void, std::error_code> remove_file(const std::filesystem::path& path);

// Renames `from` (a file, folder or link) to `to` unless anything stands there, a link or a folder
// included: that is never replaced, followed or removed, and the error is then `std::errc::file_exists`.
Expected<void, std::error_code> move_without_replacing(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

}  // namespace brondal::platform

template <>
struct std::is_error_code_enum<brondal::platform::FileError> : std::true_type {};
