/*
 * Splits a path into prefix, root and name components with PathComponents::next, a three-phase
 * walk (Prefix, Root, Names) that returns string_views into the caller's text without copying.
 * compare_paths orders two paths by comparing those components pair by pair, starting after their
 * shared leading bytes when that cannot change the result; path_name and path_parent read the last
 * one or two components of a full walk.
 */
#include "common/path_key.hpp"

#include <algorithm>

#include "common/ascii.hpp"

namespace brondal {
namespace {

// Must list the same bytes that is_separator accepts, since the name scan splits with
// find_first_of on it.
std::string_view separators(PathStyle style) {
    return style == PathStyle::Windows ? "/\\" : "/";
}

// Share prefixes may mix both separators; they compare as if written with one.
std::strong_ordering compare_shares(std::string_view a, std::string_view b) {
    // Cast to unsigned char so bytes above 0x7f sort after ASCII, as names do.
    const auto normal = [](char c) { return static_cast<unsigned char>(c == '/' ? '\\' : c); };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto order = normal(a[i]) <=> normal(b[i]); order != 0) return order;
    }
    // When one share is the start of the other, the shorter sorts first: "\\srv\share" before
    // "\\srv\shareB".
    return a.size() <=> b.size();
}

std::strong_ordering compare_components(const PathComponent& a, const PathComponent& b) {
    // Different kinds order by Kind's declaration order, so the cases below only ever compare two
    // components of the same kind.
    if (auto order = a.kind <=> b.kind; order != 0) return order;
    switch (a.kind) {
        case PathComponent::Kind::Share:
            return compare_shares(a.text, b.text);
        case PathComponent::Kind::Drive:
            // A drive's text is always letter and colon, so the case-folded letter alone decides.
            return to_ascii_upper(a.text[0]) <=> to_ascii_upper(b.text[0]);
        case PathComponent::Kind::Name:
            // std::string_view compares through char_traits<char>, which orders as unsigned char,
            // so names order as unsigned bytes.
            return a.text.compare(b.text) <=> 0;
        case PathComponent::Kind::Root:
        case PathComponent::Kind::Parent:
            // Roots and parents have no text that matters, so two of one kind are equal.
            break;
    }
    return std::strong_ordering::equal;
}

}  // namespace

PathComponents::PathComponents(std::string_view path, PathStyle style) : path_(path), style_(style) {}

PathComponents::PathComponents(std::string_view path, PathStyle style, std::size_t position)
    : path_(path), style_(style), position_(position), phase_(Phase::Names) {}

bool PathComponents::is_separator(char c) const {
    return c == '/' || (style_ == PathStyle::Windows && c == '\\');
}

std::optional<PathComponent> PathComponents::next() {
    // Runs once; on Posix, or with no prefix, control falls through to the Root phase at position
    // 0.
    if (phase_ == Phase::Prefix) {
        phase_ = Phase::Root;
        if (style_ == PathStyle::Windows) {
            // The position moves past "C:", so the Root phase looks at the byte after the colon:
            // "C:\a" gets a root, "C:a" none.
            if (path_.size() >= 2 && is_ascii_alpha(path_[0]) && path_[1] == ':') {
                position_ = 2;
                return PathComponent{PathComponent::Kind::Drive, path_.substr(0, 2), 0};
            }
            // The third byte must not be a separator, so "///a" is a root followed by names, not a
            // share.
            if (path_.size() > 2 && is_separator(path_[0]) && is_separator(path_[1]) &&
                !is_separator(path_[2])) {
                // "\\server\share": the server name, one separator, the share name.
                std::size_t end = 2;
                while (end < path_.size() && !is_separator(path_[end]))
                    ++end;
                // Without a separator after the server the share is just "\\srv". For
                // "\\srv\share\a" the scan stops at 5, then at 11, giving the 11-byte share and
                // leaving position 11 on the separator the Root phase takes.
                if (end < path_.size()) {
                    ++end;
                    while (end < path_.size() && !is_separator(path_[end]))
                        ++end;
                }
                position_ = end;
                return PathComponent{PathComponent::Kind::Share, path_.substr(0, end), 0};
            }
        }
    }
    if (phase_ == Phase::Root) {
        phase_ = Phase::Names;
        // Only one separator becomes the root; any more are skipped by the name loop.
        if (position_ < path_.size() && is_separator(path_[position_])) {
            const std::size_t start = position_++;
            return PathComponent{PathComponent::Kind::Root, path_.substr(start, 1), start};
        }
    }
    while (position_ < path_.size()) {
        while (position_ < path_.size() && is_separator(path_[position_]))
            ++position_;
        const std::size_t start = position_;
        // find_first_of gives npos past the last name; min clamps it to the size.
        position_ = std::min(path_.find_first_of(separators(style_), start), path_.size());
        const std::string_view name = path_.substr(start, position_ - start);
        // Runs of separators are skipped above, so an empty name only comes from a trailing
        // separator; it and "." vanish, making "/a/./b/" equal "/a/b".
        if (name.empty() || name == ".") continue;
        const auto kind = name == ".." ? PathComponent::Kind::Parent : PathComponent::Kind::Name;
        return PathComponent{kind, name, start};
    }
    return std::nullopt;
}

namespace {

// How many bytes the prefix and root take at the start of `path`.
std::size_t prefix_and_root_length(std::string_view path, PathStyle style) {
    // The end of the last prefix or root component: "C:\a" gives 3, "a/b" gives 0.
    std::size_t length = 0;
    PathComponents components(path, style);
    for (auto component = components.next(); component; component = components.next()) {
        if (component->kind == PathComponent::Kind::Name || component->kind == PathComponent::Kind::Parent)
            break;
        length = component->offset + component->text.size();
    }
    return length;
}

std::strong_ordering compare_from(PathComponents left, PathComponents right) {
    while (true) {
        const auto x = left.next();
        const auto y = right.next();
        // When one walk runs out first, the one still holding a component sorts after it.
        if (!x || !y) return x.has_value() <=> y.has_value();
        if (auto order = compare_components(*x, *y); order != 0) return order;
    }
}

}  // namespace

std::strong_ordering compare_paths(std::string_view a, std::string_view b, PathStyle style) {
    // Sorted paths share long beginnings: the whole components inside the bytes both have are equal, so
    // the walk may start after the last separator there (once past any prefix and root).
    const auto shared =
        static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    // Identical bytes are equal without a walk.
    if (shared == a.size() && shared == b.size()) return std::strong_ordering::equal;
    // "/a/b" and "/a/c" share "/a/", whose last separator sits at 2, so both walks start at 3 and
    // compare only "b" with "c".
    const auto separator = a.substr(0, shared).find_last_of(separators(style));
    // Both: a byte after the shared ones may decide that the other path begins with a share.
    if (separator != std::string_view::npos && separator + 1 >= prefix_and_root_length(a, style) &&
        separator + 1 >= prefix_and_root_length(b, style)) {
        // The start must not fall inside either prefix or root: in Windows style "///a" and
        // "//z/q" share "//", but the second path's share runs to 5, so both are walked from the
        // start.
        return compare_from(PathComponents(a, style, separator + 1), PathComponents(b, style, separator + 1));
    }
    return compare_from(PathComponents(a, style), PathComponents(b, style));
}

std::optional<std::string_view> path_name(std::string_view path, PathStyle style) {
    std::optional<PathComponent> last;
    PathComponents components(path, style);
    // Every component must be visited to know which is last.
    while (auto component = components.next())
        last = component;
    if (!last || last->kind != PathComponent::Kind::Name) return std::nullopt;
    return last->text;
}

std::optional<std::string_view> path_parent(std::string_view path, PathStyle style) {
    std::optional<PathComponent> before_last;
    std::optional<PathComponent> last;
    PathComponents components(path, style);
    while (auto component = components.next()) {
        before_last = last;
        last = component;
    }
    // Nothing but a prefix or root remains, so there is no parent to give.
    if (!last || last->kind == PathComponent::Kind::Drive || last->kind == PathComponent::Kind::Share ||
        last->kind == PathComponent::Kind::Root) {
        return std::nullopt;
    }
    // A single name or ".." has nothing before it, so the parent is the empty text at the path's
    // start.
    if (!before_last) return path.substr(0, 0);
    // Cuts where the second-to-last component ends, dropping any separators after it: "/a/b//"
    // gives "/a", and "/a/." gives "/" because the root is that component.
    return path.substr(0, before_last->offset + before_last->text.size());
}

}  // namespace brondal
