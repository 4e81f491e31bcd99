#pragma once

// A folder of this user's alone: owned by this user, written by no one else and not a link, reached from the
// root through folders that no one but this user or root may rename entries of, with no link on the way.
// Whoever else could write a folder could add, swap or hold what the program keeps in it, and whoever could
// rename one on its way could put a folder of theirs in its place.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "common/expected.hpp"

namespace brondal::platform {

// Errors of our own beside the operating system's, in `private_folder_error_category()`.
enum class PrivateFolderError {
    NotThisUsersAlone = 1,  // "the folder or the file is not this user's alone"
    LinkOnTheWay,           // "a link stands on the folder's path"
};
const std::error_category& private_folder_error_category();
std::error_code make_error_code(PrivateFolderError error);

// The first of `folders` (absolute paths; others are passed over) that is this user's alone, made so when
// missing; the error of the last folder when none will do. Whoever goes by its path later gets no such
// check: for handing the folder to other programs.
Expected<std::filesystem::path, std::error_code> first_private_folder(
    std::span<const std::filesystem::path> folders);

// Writes `bytes` to the file `name` (replacing it as `replace_file` does) in the folder `below` (relative)
// of the first of `folders` (absolute paths; others are passed over) where every folder on the way is this
// user's alone: each is made 0700 when missing and opened from the one above it without following a link, and
// the file is written from the last one's descriptor, so nothing put in the way after a check is followed.
// Gives the folder that holds the file; the error of the last of `folders` when none will do.
Expected<std::filesystem::path, std::error_code> write_private_file(
    std::span<const std::filesystem::path> folders, const std::filesystem::path& below,
    const std::string& name, std::string_view bytes);

}  // namespace brondal::platform

template <>
struct std::is_error_code_enum<brondal::platform::PrivateFolderError> : std::true_type {};
