/*
 * Reads Steam's `libraryfolders.vdf` text into library paths. A small tokenizer turns the
 * KeyValues text into texts, open and close braces, and an end, skipping spaces, `//` comments and
 * `[...]` conditions. The parser counts brace depth and pairs each key with the text that follows
 * it. It keeps absolute paths found under a "path" key at depth 2 or a numbered key at depth 1.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "common/ascii.hpp"
#include "platform/linux/wine_prefixes.hpp"

namespace brondal::platform {
namespace {

// Valve's KeyValues text: quoted or bare texts, braces around blocks, `//` comments and `[...]`
// conditions, which no library in Debian reads.
class KeyValuesTokens {
  public:
    enum class Kind { Text, Open, Close, End };
    struct Token {
        Kind kind;
        std::string text;
    };

    explicit KeyValuesTokens(std::string_view text) : text_(text) {}

    Token next() {
        // The loop goes on only while a character remains, so `text_[at_]` is in range.
        while (skip_space_and_comments()) {
            const char c = text_[at_];
            if (c == '{' || c == '}') {
                ++at_;
                return {c == '{' ? Kind::Open : Kind::Close, {}};
            }
            if (c == '[') {
                const auto end = text_.find(']', at_);
                // A condition is dropped whole; with no closing bracket, the rest of the text is
                // dropped.
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
                continue;
            }
            if (c == '"') return quoted();
            return bare();
        }
        return {Kind::End, {}};
    }

  private:
    // False at the end of the text.
    bool skip_space_and_comments() {
        while (at_ < text_.size()) {
            if (is_ascii_space(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                const auto end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    Token quoted() {
        std::string value;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return {Kind::Text, std::move(value)};
            }
            // A backslash that is the text's last character is kept as a plain character, so the
            // escape never reads past the end.
            if (c != '\\' || at_ + 1 == text_.size()) {
                value.push_back(c);
                continue;
            }
            // `at_` now stands on the escaped character, and the loop's increment moves past it:
            // `a\tb` gives a, tab, b.
            const char escaped = text_[++at_];
            switch (escaped) {
                case 'n':
                    value.push_back('\n');
                    break;
                case 't':
                    value.push_back('\t');
                    break;
                case '\\':
                case '"':
                    value.push_back(escaped);
                    break;
                default:  // an unknown escape is kept as written
                    value.push_back(c);
                    value.push_back(escaped);
            }
        }
        return {Kind::End, {}};  // an unclosed quote ends the text
    }

    Token bare() {
        const auto start = at_;
        // A bare text ends at a space, quote or brace, but not at `//` or `[`, so `abc//x` stays
        // one text.
        while (at_ < text_.size() && !is_ascii_space(text_[at_]) && text_[at_] != '"' && text_[at_] != '{' &&
               text_[at_] != '}')
            ++at_;
        return {Kind::Text, std::string(text_.substr(start, at_ - start))};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool is_number(std::string_view text) {
    // An empty text is not a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

}  // namespace

// The file holds one block "libraryfolders" with a numbered block per library and its "path"; before
// 2021 each number held the path itself.
std::vector<std::filesystem::path> steam_library_folders(std::string_view vdf) {
    std::vector<std::filesystem::path> folders;
    KeyValuesTokens tokens(vdf);
    std::size_t depth = 0;
    std::optional<std::string> key;
    // The cap is checked before each token, so no more than MAX_STEAM_LIBRARIES paths are kept.
    while (folders.size() < MAX_STEAM_LIBRARIES) {
        auto token = tokens.next();
        if (token.kind == KeyValuesTokens::Kind::End) break;
        if (token.kind == KeyValuesTokens::Kind::Open) {
            ++depth;
        } else if (token.kind == KeyValuesTokens::Kind::Close) {
            // A close brace with no open block ends parsing early.
            if (depth == 0) break;
            --depth;
        } else if (!key) {
            key = std::move(token.text);
            continue;
        } else {
            // Example: "libraryfolders" { "0" { "path" "/mnt/g" } }. Each open brace drops the
            // pending key, so "/mnt/g" pairs with "path" at depth 2 and is kept. The older "1"
            // "/mnt/g" is kept at depth 1.
            const bool library =
                (depth == 2 && equals_ignoring_ascii_case(*key, "path")) || (depth == 1 && is_number(*key));
            // A value not starting with '/' is dropped, which excludes relative and empty paths.
            if (library && token.text.starts_with('/')) folders.emplace_back(std::move(token.text));
        }
        // A brace after a key drops it, so a block's name never pairs with a text inside the
        // block.
        key.reset();
    }
    return folders;
}

}  // namespace brondal::platform
