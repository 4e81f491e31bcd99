#pragma once

// A folder of this user's alone: owned by this user, written by no one else and not a link. Whoever else
// could write a folder could add, swap or hold what the program keeps in it.

#include <filesystem>
#include <span>
#include <system_error>

#include "common/expected.hpp"

namespace brondal::platform {

// Errors of our own beside the operating system's, in `private_folder_error_category()`.
enum class PrivateFolderError {
    NotThisUsersAlone = 1,  // "the folder or the file is not this user's alone"
};
const std::error_category& private_folder_error_category();
std::error_code make_error_code(PrivateFolderError error);

// The first of `folders` (absolute paths; others are passed over) that is this user's alone, made so when
// missing; the error of the last folder when none will do.
Expected<std::filesystem::path, std::error_code> first_private_folder(
    std::span<const std::filesystem::path> folders);

}  // namespace brondal::platform

template <>
struct std::is_error_code_enum<brondal::platform::PrivateFolderError> : std::true_type {};
