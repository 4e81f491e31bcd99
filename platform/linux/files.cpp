#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "platform/linux/descriptor.hpp"
#include "platform/linux/files_in_folder.hpp"

namespace brondal::platform {
namespace {

class FileErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "brondal.file"; }
    std::string message(int value) const override {
        switch (static_cast<FileError>(value)) {
            case FileError::NotRegularFile:
                return "not a regular file";
            case FileError::TooLarge:
                return "the file is larger than the size limit";
        }
        return "unknown file error";
    }
};

FileMetadata to_metadata(const struct stat& status) {
    FileMetadata metadata;
    metadata.kind = S_ISREG(status.st_mode)   ? FileKind::Regular
                    : S_ISDIR(status.st_mode) ? FileKind::Directory
                                              : FileKind::Other;
    metadata.size = static_cast<std::uint64_t>(status.st_size);
    metadata.modified = {static_cast<std::int64_t>(status.st_mtim.tv_sec),
                         static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
    metadata.permissions = static_cast<std::filesystem::perms>(status.st_mode & 07777);
    return metadata;
}

Expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return Unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Flushes the folder so that a rename in it lasts too. Some file systems cannot flush a folder; the rename
// has then been made as durable as they allow.
Expected<void, std::error_code> sync_folder(int folder) {
    if (::fsync(folder) != 0 && errno != EINVAL && errno != ENOTSUP) return Unexpected(last_error());
    return {};
}

Expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Unexpected(last_error());
    return sync_folder(fd.get());
}

// Flushes the folder that holds `file` (in `folder`, or as a path with AT_FDCWD).
Expected<void, std::error_code> sync_folder_of(int folder, const std::filesystem::path& file) {
    return folder == AT_FDCWD ? sync_folder(file.parent_path()) : sync_folder(folder);
}

// An empty file of our own at `temporary` (in `folder`, or as a path with AT_FDCWD): a stale one of that
// name goes first, with whatever another account may hold open of it, and O_EXCL refuses whatever appears
// there meanwhile, a link above all, so the bytes never land in a file it points to. Only this user may
// open it until its final mode is set.
Expected<int, std::error_code> create_fresh(int folder, const char* temporary) {
    if (::unlinkat(folder, temporary, 0) != 0 && errno != ENOENT) return Unexpected(last_error());
    const int fd = ::openat(folder, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Unexpected(last_error());
    return fd;
}

// The mode the system gives a new file: 0666 less the umask. The umask is read where the kernel shows it,
// since umask() itself would change it for a moment under every other thread; where it can't be read, the
// file stays this user's alone.
mode_t new_file_mode() {
    constexpr std::string_view FIELD = "\nUmask:\t";
    const auto status = read_regular_file("/proc/self/status", 64 * 1024);
    const std::size_t at = status ? status->find(FIELD) : std::string::npos;
    if (at == std::string::npos) return S_IRUSR | S_IWUSR;
    const char* digits = status->data() + at + FIELD.size();
    unsigned mask = 0;
    const auto [end, error] = std::from_chars(digits, status->data() + status->size(), mask, 8);
    if (error != std::errc() || end == digits) return S_IRUSR | S_IWUSR;
    return 0666 & ~static_cast<mode_t>(mask);
}

// Puts `temporary` at `path` and the file that stood there at `kept` (all in `folder`): by a second name
// made before the rename where the system allows one, else by exchanging the two names and renaming the old
// file on. `path` names the old file or the new one at every instant; nothing has changed on failure.
std::error_code take_place_keeping(int folder, const char* path, const char* temporary, const char* kept) {
    if (::unlinkat(folder, kept, 0) != 0 && errno != ENOENT) return last_error();
    if (::linkat(folder, path, folder, kept, 0) == 0) {
        if (::renameat(folder, temporary, folder, path) == 0) return {};
        const std::error_code error = last_error();
        ::unlinkat(folder, kept, 0);
        return error;
    }
    // Where links are protected a link to another user's file is refused, and some file systems have none.
    if (errno != EPERM) return last_error();
    if (::renameat2(folder, temporary, folder, path, RENAME_EXCHANGE) != 0) return last_error();
    if (::renameat(folder, temporary, folder, kept) == 0) return {};
    const std::error_code error = last_error();
    ::renameat2(folder, temporary, folder, path, RENAME_EXCHANGE);
    return error;
}

// Makes the written file `temporary` (in `folder`, or as a path with AT_FDCWD) durable, gives it exactly
// `permissions`, else a new file's, closes it and renames it over `path`, keeping the old file at `kept`
// when given; on failure it is removed. The folder is not flushed.
Expected<void, std::error_code> commit_in_place_of(int fd, int folder, const char* path,
                                                   const char* temporary, const char* kept,
                                                   std::optional<std::filesystem::perms> permissions) {
    const mode_t mode = permissions ? static_cast<mode_t>(*permissions) : new_file_mode();
    const bool written = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    std::error_code error = written ? std::error_code() : last_error();
    // A write-back error may show only at the close.
    if (::close(fd) != 0 && !error) error = last_error();
    if (!error && kept != nullptr) {
        error = take_place_keeping(folder, path, temporary, kept);
    } else if (!error && ::renameat(folder, temporary, folder, path) != 0) {
        error = last_error();
    }
    if (error) {
        ::unlinkat(folder, temporary, 0);
        return Unexpected(error);
    }
    return {};
}

// The whole of `bytes` in `file`, committed; a failed write drops the file.
Expected<void, std::error_code> write_whole(ReplacementFile file, std::string_view bytes,
                                            std::optional<std::filesystem::perms> permissions) {
    TRY(file.write(bytes));
    return file.commit(permissions);
}

// Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; reads of a regular file
// ignore the flag.
Expected<int, std::error_code> open_regular_file(const std::filesystem::path& path, struct stat& status) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return Unexpected(last_error());
    if (::fstat(fd.get(), &status) != 0) return Unexpected(last_error());
    if (!S_ISREG(status.st_mode)) return Unexpected(make_error_code(FileError::NotRegularFile));
    return fd.release();
}

Expected<std::size_t, std::error_code> read_some(int fd, std::span<char> buffer) {
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return Unexpected(last_error());
    }
}

// The entries of a folder that `keep` accepts; a failing readdir ends the listing with the entries read
// before it.
template <typename Keep>
Expected<std::vector<std::filesystem::path>, std::error_code> list_entries(const std::filesystem::path& path,
                                                                           Keep keep) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return Unexpected(last_error());
    std::vector<std::filesystem::path> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto entry_path = path / name;
        if (keep(*entry, entry_path)) entries.push_back(std::move(entry_path));
    }
    ::closedir(dir);
    return entries;
}

}  // namespace

const std::error_category& file_error_category() {
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError error) {
    return {static_cast<int>(error), file_error_category()};
}

Expected<FileMetadata, std::error_code> file_metadata(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Unexpected(last_error());
    return to_metadata(status);
}

Expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes) {
    struct stat status {};
    Descriptor fd(TRY(open_regular_file(path, status)));
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > max_bytes) return Unexpected(make_error_code(FileError::TooLarge));

    // One byte beyond the size, so that the end of an unchanged file is met without growing the content.
    std::string content(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == content.size()) {
            if (content.size() > max_bytes) return Unexpected(make_error_code(FileError::TooLarge));
            // The file has grown since fstat; one byte past the limit is enough to refuse it.
            const std::uint64_t room = max_bytes + 1 - content.size();
            content.resize(content.size() + static_cast<std::size_t>(std::min<std::uint64_t>(
                                                room, std::max<std::size_t>(content.size(), 65536))));
        }
        const auto got =
            TRY(read_some(fd.get(), std::span(content.data() + filled, content.size() - filled)));
        if (got == 0) break;
        filled += got;
    }
    if (filled > max_bytes) return Unexpected(make_error_code(FileError::TooLarge));
    content.resize(filled);
    return content;
}

Expected<StreamedFile, std::error_code> StreamedFile::open(const std::filesystem::path& path,
                                                           std::size_t read_ahead) {
    struct stat status {};
    const int fd = TRY(open_regular_file(path, status));
    return StreamedFile(fd, static_cast<std::uint64_t>(status.st_size), read_ahead);
}

StreamedFile::StreamedFile(StreamedFile&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_HANDLE)),
      size_at_open_(other.size_at_open_),
      read_ahead_(other.read_ahead_),
      ahead_(std::move(other.ahead_)),
      ahead_begin_(std::exchange(other.ahead_begin_, 0)),
      ahead_end_(std::exchange(other.ahead_end_, 0)) {}

StreamedFile& StreamedFile::operator=(StreamedFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != NO_HANDLE) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, NO_HANDLE);
        size_at_open_ = other.size_at_open_;
        read_ahead_ = other.read_ahead_;
        ahead_ = std::move(other.ahead_);
        ahead_begin_ = std::exchange(other.ahead_begin_, 0);
        ahead_end_ = std::exchange(other.ahead_end_, 0);
    }
    return *this;
}

void StreamedFile::FreeAligned::operator()(char* data) const {
    ::operator delete (data, std::align_val_t{READ_BUFFER_ALIGNMENT});
}

StreamedFile::~StreamedFile() {
    if (handle_ != NO_HANDLE) ::close(static_cast<int>(handle_));
}

Expected<std::size_t, std::error_code> StreamedFile::read(std::span<char> buffer) {
    if (read_ahead_ == 0) return read_some(static_cast<int>(handle_), buffer);
    if (ahead_begin_ == ahead_end_) {
        if (!ahead_) {
            ahead_.reset(
                static_cast<char*>(::operator new (read_ahead_, std::align_val_t{READ_BUFFER_ALIGNMENT})));
        }
        ahead_begin_ = 0;
        ahead_end_ = 0;  // stays so when the read fails
        ahead_end_ = TRY(read_some(static_cast<int>(handle_), std::span(ahead_.get(), read_ahead_)));
    }
    const std::size_t count = std::min(buffer.size(), ahead_end_ - ahead_begin_);
    std::memcpy(buffer.data(), ahead_.get() + ahead_begin_, count);
    ahead_begin_ += count;
    return count;
}

Expected<std::vector<std::filesystem::path>, std::error_code> list_directory(
    const std::filesystem::path& path) {
    return list_entries(path, [](const dirent&, const std::filesystem::path&) { return true; });
}

Expected<std::vector<std::filesystem::path>, std::error_code> list_subfolders(
    const std::filesystem::path& path) {
    return list_entries(path, [](const dirent& entry, const std::filesystem::path& entry_path) {
        // The listing's own type saves a stat, except for links and file systems that don't tell.
        if (entry.d_type == DT_DIR) return true;
        if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
        const auto metadata = file_metadata(entry_path);
        return metadata && metadata->kind == FileKind::Directory;
    });
}

Expected<void, std::error_code> make_directories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return Unexpected(error);
    return {};
}

Expected<void, std::error_code> probe_temporary_file(const std::filesystem::path& temporary,
                                                     std::uint64_t bytes) {
    Descriptor fd(TRY(create_fresh(AT_FDCWD, temporary.c_str())));
    // An empty file needs no room, so a full disk would pass unnoticed without the reservation.
    const int reserved = bytes == 0 ? 0 : ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes));
    auto closed = fd.close();
    const int unlinked = ::unlink(temporary.c_str()) == 0 ? 0 : errno;
    if (reserved != 0) return Unexpected(std::error_code(reserved, std::generic_category()));
    TRY(closed);
    if (unlinked != 0) return Unexpected(std::error_code(unlinked, std::generic_category()));
    return {};
}

Expected<ReplacementFile, std::error_code> ReplacementFile::create(const std::filesystem::path& path,
                                                                   const std::filesystem::path& temporary) {
    const int fd = TRY(create_fresh(AT_FDCWD, temporary.c_str()));
    return ReplacementFile(AT_FDCWD, path, temporary, fd);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : folder_(other.folder_),
      path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      handle_(std::exchange(other.handle_, -1)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        folder_ = other.folder_;
        path_ = std::move(other.path_);
        temporary_ = std::move(other.temporary_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() {
    discard();
}

void ReplacementFile::discard() noexcept {
    if (handle_ < 0) return;
    ::close(std::exchange(handle_, -1));
    ::unlinkat(folder_, temporary_.c_str(), 0);
}

Expected<void, std::error_code> ReplacementFile::write(std::string_view bytes) {
    return write_all(handle_, bytes);
}

Expected<std::size_t, std::error_code> ReplacementFile::read_at(std::uint64_t offset,
                                                                std::span<char> buffer) const {
    while (true) {
        const ssize_t got = ::pread(handle_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return Unexpected(last_error());
    }
}

Expected<void, std::error_code> ReplacementFile::commit(std::optional<std::filesystem::perms> permissions) {
    TRY(commit_in_place_of(std::exchange(handle_, -1), folder_, path_.c_str(), temporary_.c_str(), nullptr,
                           permissions));
    return sync_folder_of(folder_, path_);
}

Expected<void, std::error_code> ReplacementFile::commit_keeping(
    const std::filesystem::path& kept, std::optional<std::filesystem::perms> permissions) {
    TRY(commit_in_place_of(std::exchange(handle_, -1), folder_, path_.c_str(), temporary_.c_str(),
                           kept.c_str(), permissions));
    auto synced = sync_folder_of(folder_, path_);
    // The rename may not last, so the old file goes back.
    if (!synced) ::renameat(folder_, kept.c_str(), folder_, path_.c_str());
    return synced;
}

Expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                             const std::filesystem::path& temporary, std::string_view bytes,
                                             std::optional<std::filesystem::perms> permissions) {
    return write_whole(TRY(ReplacementFile::create(path, temporary)), bytes, permissions);
}

Expected<void, std::error_code> replace_file_in(int folder, const std::string& name,
                                                const std::string& temporary, std::string_view bytes) {
    const int fd = TRY(create_fresh(folder, temporary.c_str()));
    return write_whole(ReplacementFile(folder, name, temporary, fd), bytes, std::nullopt);
}

Expected<void, std::error_code> put_back(const std::filesystem::path& kept,
                                         const std::filesystem::path& path) {
    if (::rename(kept.c_str(), path.c_str()) != 0) return Unexpected(last_error());
    return sync_folder(path.parent_path());
}

Expected<void, std::error_code> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Unexpected(last_error());
    return {};
}

Expected<void, std::error_code> move_without_replacing(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL) return Unexpected(last_error());
    // File systems that cannot refuse a rename its target (NFS among them) still refuse a second name
    // that is taken; a folder can have no second name, and the error stays.
    if (::link(from.c_str(), to.c_str()) != 0) return Unexpected(last_error());
    if (::unlink(from.c_str()) != 0) return Unexpected(last_error());
    return {};
}

}  // namespace brondal::platform
