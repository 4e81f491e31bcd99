/*
 * Tests component-wise ordering in both argument orders, cross-checks compare_paths'
 * shared-beginning shortcut against a plain component walk on random paths, and checks path_name,
 * path_parent, PathKey equality and the UTF-8 round trip.
 */
#include "common/path_key.hpp"

#include <cctype>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace brondal {
namespace {

constexpr auto LESS = std::strong_ordering::less;
constexpr auto EQUAL = std::strong_ordering::equal;
constexpr auto GREATER = std::strong_ordering::greater;
constexpr auto POSIX = PathStyle::Posix;
constexpr auto WINDOWS = PathStyle::Windows;

struct OrderCase {
    PathStyle style;
    std::string_view a;
    std::string_view b;
    std::strong_ordering expected;
};

// Each case also runs with its arguments swapped; "/ab/c" after "/a/c" shows a longer first name
// with the same start sorting later.
constexpr OrderCase ORDER_CASES[] = {
    {POSIX, "/a/b", "/a//b", EQUAL},
    {POSIX, "/a/./b/", "/a/b", EQUAL},
    {POSIX, "/a/b", "/a/b/c", LESS},
    {POSIX, "/a/b", "/a-b", LESS},  // by components, although "-" sorts before "/" as text
    {POSIX, "/ab/c", "/a/c", GREATER},
    {POSIX, "/A", "/a", LESS},
    {POSIX, "/\xc3\xa9", "/z", GREATER},  // bytes compare unsigned
    {POSIX, "/a/../b", "/b", LESS},       // ".." is a component, not resolved
    {POSIX, "/a/b", "a/b", LESS},         // a root sorts before a name
    {POSIX, "/a\\b", "/a/b", GREATER},    // a backslash is part of the name
    {POSIX, "C:/x", "c:/x", LESS},        // no drives: "C:" is a name
    {WINDOWS, "C:\\a\\b", "c:/a//b/", EQUAL},
    {WINDOWS, "C:\\a\\.\\b", "C:\\a\\b", EQUAL},
    {WINDOWS, "C:\\A", "C:\\a", LESS},
    {WINDOWS, "C:\\z", "d:\\a", LESS},
    {WINDOWS, "C:\\a", "C:a", LESS},  // rooted before relative on the same drive
    {WINDOWS, "C:\\a", "\\a", LESS},  // a prefix before a bare root
    {WINDOWS, "\\\\srv\\share\\a", "//srv/share/a", EQUAL},
    {WINDOWS, "\\\\srv\\share\\a", "C:\\a", LESS},
    {WINDOWS, "\\\\srv\\Share\\a", "\\\\srv\\share\\a", LESS},
    {WINDOWS, "\\\\srv\\share\\a", "\\\\srv\\shareB\\a", LESS},
    {WINDOWS, "C:\\a\\..\\b", "C:\\b", LESS},
    {WINDOWS, "///a", "//z/q", GREATER},  // the second begins with a share, the first with a root
    {WINDOWS, "C:\\a\\b", "C:\\a-b", LESS},
};

TEST(ComparePaths, OrdersComponentByComponent) {
    for (const auto& c : ORDER_CASES) {
        SCOPED_TRACE(testing::Message()
                     << (c.style == POSIX ? "posix " : "windows ") << c.a << " vs " << c.b);
        EXPECT_TRUE(compare_paths(c.a, c.b, c.style) == c.expected);
        // Swapping the arguments must reverse the order, and leave equal as equal.
        const auto reversed = c.expected == LESS ? GREATER : c.expected == GREATER ? LESS : EQUAL;
        EXPECT_TRUE(compare_paths(c.b, c.a, c.style) == reversed);
    }
}

// The shortcut over shared leading bytes must order as a plain walk over all components does.
TEST(ComparePaths, SharedBeginningsOrderAsTheWholeComponents) {
    // The reference order: each component with "/" turned into "\" and drive text upper-cased, the
    // same folding compare_components applies, so comparing these vectors by kind then text,
    // shorter list first, must agree with compare_paths.
    const auto components = [](std::string_view path, PathStyle style) {
        std::vector<std::pair<PathComponent::Kind, std::string>> all;
        PathComponents walk(path, style);
        while (auto component = walk.next()) {
            std::string text(component->text);
            for (auto& c : text) {
                if (c == '/') c = '\\';
                if (component->kind == PathComponent::Kind::Drive) c = static_cast<char>(std::toupper(c));
            }
            all.emplace_back(component->kind, std::move(text));
        }
        return all;
    };
    // A fixed seed keeps the 20000 cases the same on every run.
    std::mt19937 random(3);
    // Both separators, ".", ":" and "C" let random paths form drives, shares, roots, "." and ".."
    // components.
    constexpr std::string_view ALPHABET = "ab/\\.:C";
    const auto random_path = [&](std::size_t length) {
        std::string path;
        for (std::size_t i = 0; i < length; ++i)
            path += ALPHABET[random() % ALPHABET.size()];
        return path;
    };
    for (int i = 0; i < 20000; ++i) {
        // Up to 7 shared bytes then up to 4 differing ones, so the first difference lands
        // anywhere, inside prefixes and roots included.
        const auto shared = random_path(random() % 8);
        const auto a = shared + random_path(random() % 5);
        const auto b = shared + random_path(random() % 5);
        for (const auto style : {POSIX, WINDOWS}) {
            SCOPED_TRACE(testing::Message() << a << " vs " << b);
            ASSERT_TRUE(compare_paths(a, b, style) == (components(a, style) <=> components(b, style)));
        }
    }
}

struct PartsCase {
    PathStyle style;
    std::string_view path;
    std::optional<std::string_view> name;
    std::optional<std::string_view> parent;
};

// In Posix style "x\WTF" is one name, so its parent is the empty text; "\\srv\share\x" keeps its
// trailing backslash because the root is a component of its own.
const PartsCase PARTS_CASES[] = {
    {POSIX, "/a/b", "b", "/a"},
    {POSIX, "/a/b//", "b", "/a"},
    {POSIX, "/a/.", "a", "/"},
    {POSIX, "/a/..", std::nullopt, "/a"},
    {POSIX, "/", std::nullopt, std::nullopt},
    {POSIX, "", std::nullopt, std::nullopt},
    {POSIX, "WTF", "WTF", ""},
    {POSIX, "x\\WTF", "x\\WTF", ""},
    {WINDOWS, "C:\\x\\WTF", "WTF", "C:\\x"},
    {WINDOWS, "C:\\WTF", "WTF", "C:\\"},
    {WINDOWS, "C:WTF", "WTF", "C:"},
    {WINDOWS, "C:\\", std::nullopt, std::nullopt},
    {WINDOWS, "\\\\srv\\share", std::nullopt, std::nullopt},
    {WINDOWS, "\\\\srv\\share\\x", "x", "\\\\srv\\share\\"},
};

TEST(PathParts, NameAndParentFollowTheComponents) {
    for (const auto& c : PARTS_CASES) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_name(c.path, c.style), c.name);
        EXPECT_EQ(path_parent(c.path, c.style), c.parent);
    }
}

TEST(PathKey, EqualPathsAreOneKey) {
    // With the native Posix style, "//" and a trailing "/" fold into one key, "B" differs by case
    // and the backslash stays a name byte: three keys.
    const std::set<PathKey> keys{std::filesystem::path("/g/a//b"), std::filesystem::path("/g/a/b/"),
                                 std::filesystem::path("/g/a/B"), std::filesystem::path("/g/a\\b")};
    EXPECT_EQ(keys.size(), 3U);
    // The set keeps the first of equal keys from the list, so the lookup finds the "/g/a//b"
    // spelling.
    EXPECT_EQ(keys.find(std::filesystem::path("/g/a/b"))->path(), "/g/a//b");
}

// Names that are not UTF-8 are legal on Linux: they keep their bytes both ways, so such a file can still be
// opened and keyed.
TEST(PathText, KeepsEveryByteBothWays) {
    // The second text holds bytes 0xff and 0xc0, which are not valid UTF-8 but must pass
    // unchanged.
    for (const std::string text : {"/g/Wörld/Пример.lua", "/g/x\xff\xc0/a.lua"}) {
        SCOPED_TRACE(text);
        const auto path = path_from_utf8(text);
        EXPECT_EQ(path.native(), text);
        EXPECT_EQ(path_to_utf8(path), text);
        EXPECT_EQ(PathKey(path), PathKey(std::filesystem::path(text)));
    }
}

}  // namespace
}  // namespace brondal
