#include "platform/linux/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/files_in_folder.hpp"

namespace brondal::platform {
namespace {

class PrivateFolderErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "brondal.private_folder"; }
    std::string message(int value) const override {
        switch (static_cast<PrivateFolderError>(value)) {
            case PrivateFolderError::NotThisUsersAlone:
                return "the folder or the file is not this user's alone";
            case PrivateFolderError::LinkOnTheWay:
                return "a link stands on the folder's path";
        }
        return "unknown private folder error";
    }
};

// Others may look in a private folder, but not add, remove or rename what is there.
constexpr mode_t OTHERS_MAY_NOT_IN_A_FOLDER = S_IWGRP | S_IWOTH;

// The folder `name` of `parent`, opened without following a link; made 0700 first when missing. Made only
// then, so that a folder on the way that the user may not write is still passed through.
Expected<Descriptor, std::error_code> open_subfolder(int parent, const char* name) {
    const auto open = [&] {
        return Descriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    Descriptor fd = open();
    if (fd.get() < 0 && errno == ENOENT) {
        if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Unexpected(last_error());
        fd = open();
    }
    if (fd.get() < 0) {
        const std::error_code error = last_error();
        struct stat status {};
        if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            return Unexpected(make_error_code(PrivateFolderError::LinkOnTheWay));
        return Unexpected(error);
    }
    return fd;
}

// The folder `name` of `parent`, made 0700 when missing, opened without following a link and checked to be
// this user's alone.
Expected<Descriptor, std::error_code> open_private_subfolder(int parent, const char* name) {
    Descriptor fd = TRY(open_subfolder(parent, name));
    TRY(check_owned(fd.get(), S_IFDIR, OTHERS_MAY_NOT_IN_A_FOLDER));
    return fd;
}

// A folder on the way to a private one: whoever may rename its entries could put a folder of theirs in the
// next one's place. Root's and this user's qualify, where no one else may write, or where the sticky bit
// (as on /tmp) keeps others from renaming what is not theirs.
Expected<void, std::error_code> check_on_the_way(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return Unexpected(last_error());
    const bool trusted_owner = status.st_uid == ::geteuid() || status.st_uid == 0;
    const bool others_may_rename =
        (status.st_mode & OTHERS_MAY_NOT_IN_A_FOLDER) != 0 && (status.st_mode & S_ISVTX) == 0;
    if (!S_ISDIR(status.st_mode) || !trusted_owner || others_may_rename)
        return Unexpected(make_error_code(PrivateFolderError::NotThisUsersAlone));
    return {};
}

Expected<void, std::error_code> write_below(const Descriptor& folder, const std::filesystem::path& below,
                                            const std::string& name, std::string_view bytes) {
    int at = folder.get();
    Descriptor opened(-1);
    for (const auto& part : below) {
        opened = TRY(open_private_subfolder(at, part.c_str()));
        at = opened.get();
    }
    return replace_file_in(at, name, name + ".tmp", bytes);
}

}  // namespace

const std::error_category& private_folder_error_category() {
    static const PrivateFolderErrorCategory category;
    return category;
}

std::error_code make_error_code(PrivateFolderError error) {
    return {static_cast<int>(error), private_folder_error_category()};
}

Expected<void, std::error_code> check_owned(int fd, mode_t kind, mode_t others_may_not) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return Unexpected(last_error());
    if ((status.st_mode & S_IFMT) != kind || status.st_uid != ::geteuid() ||
        (status.st_mode & others_may_not) != 0)
        return Unexpected(make_error_code(PrivateFolderError::NotThisUsersAlone));
    return {};
}

Expected<Descriptor, std::error_code> open_private_folder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return Unexpected(std::make_error_code(std::errc::invalid_argument));
    // From the root down, each folder opened from the one above it, so that what was checked is what the
    // next step goes through.
    Descriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return Unexpected(last_error());
    TRY(check_on_the_way(at.get()));
    std::vector<std::filesystem::path> parts;
    // Taken as written, ".." too: whoever goes by the path later resolves it so.
    for (const auto& part : folder.relative_path())
        if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return Unexpected(make_error_code(PrivateFolderError::NotThisUsersAlone));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        at = TRY(open_subfolder(at.get(), parts[i].c_str()));
        TRY(check_on_the_way(at.get()));
    }
    return open_private_subfolder(at.get(), parts.back().c_str());
}

Expected<std::filesystem::path, std::error_code> write_private_file(
    std::span<const std::filesystem::path> folders, const std::filesystem::path& below,
    const std::string& name, std::string_view bytes) {
    return in_first_private_folder(
        folders,
        [&](const Descriptor& fd,
            const std::filesystem::path& folder) -> Expected<std::filesystem::path, std::error_code> {
            TRY(write_below(fd, below, name, bytes));
            return folder / below;
        });
}

Expected<std::filesystem::path, std::error_code> first_private_folder(
    std::span<const std::filesystem::path> folders) {
    return in_first_private_folder(
        folders,
        [](const Descriptor&, const std::filesystem::path& folder)
            -> Expected<std::filesystem::path, std::error_code> { return folder; });
}

}  // namespace brondal::platform
