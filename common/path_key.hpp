#pragma once

// Path comparison that does not depend on how a path was spelled: a path is split into an optional
// drive or share prefix, an optional root and its names; repeated separators and "." components vanish,
// ".." stays as a component of its own. Names compare as bytes, case-sensitive; drive letters ignore case.

#include <compare>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/path_text.hpp"

namespace brondal {

// Which separators and prefixes a path may have: Posix separates with "/" only (a backslash is an
// ordinary name byte there) and has no prefixes; Windows separates with both and knows "C:" drives and
// "\\server\share" prefixes.
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Posix;
#endif

struct PathComponent {
    // Declared in comparison order: at one position a prefix sorts before a root, a root before "..".
    enum class Kind { Share, Drive, Root, Parent, Name };
    Kind kind;
    std::string_view text;  // the component as written (for a share: "\\server\share")
    std::size_t offset;     // where it starts in the path text
};

// Walks a path's components front to back without copying.
class PathComponents {
  public:
    explicit PathComponents(std::string_view path, PathStyle style = NATIVE_PATH_STYLE);
    // Starts among the names at `position`, which must follow a separator after any prefix and root.
    PathComponents(std::string_view path, PathStyle style, std::size_t position);

    std::optional<PathComponent> next();

  private:
    bool is_separator(char c) const;

    std::string_view path_;
    PathStyle style_;
    std::size_t position_ = 0;
    enum class Phase { Prefix, Root, Names } phase_ = Phase::Prefix;
};

std::strong_ordering compare_paths(std::string_view a, std::string_view b,
                                   PathStyle style = NATIVE_PATH_STYLE);

// The last component when it is a name; none for an empty path, a bare prefix or root, or a path that
// ends in "..". Trailing separators and "." components are ignored.
std::optional<std::string_view> path_name(std::string_view path, PathStyle style = NATIVE_PATH_STYLE);

// The path text before its last component; none when there is nothing to remove but a prefix or root.
// The parent of a single relative name is the empty path.
std::optional<std::string_view> path_parent(std::string_view path, PathStyle style = NATIVE_PATH_STYLE);

// A path as a key of ordered containers and for equality, by the rules above in the native style, on its
// UTF-8 form.
class PathKey {
  public:
    PathKey() = default;
    PathKey(std::filesystem::path path)
        : path_(std::move(path)) {}  // implicit: a path serves wherever a key is asked for

    const std::filesystem::path& path() const { return path_; }

    friend std::strong_ordering operator<=>(const PathKey& a, const PathKey& b) {
        return compare_paths(path_to_utf8(a.path_), path_to_utf8(b.path_));
    }
    friend bool operator==(const PathKey& a, const PathKey& b) { return (a <=> b) == 0; }

  private:
    std::filesystem::path path_;
};

}  // namespace brondal
