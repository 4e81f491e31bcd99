/*
 * Scans HTML for script start tags with a forgiving tokenizer and reads their attributes into a
 * map. It also resolves a script's src against the document's key to give an asset key.
 * external_scripts finds each "<script" opening and hands the position to read_attributes, which
 * advances the shared index past the tag's '>' so the scan resumes after the tag.
 */
#include "app/web/embed/script_tags.hpp"

#include <cstddef>
#include <map>

#include "common/ascii.hpp"

namespace brondal::web {
namespace {

// The attributes of the start tag whose name ends at `at`; `at` ends past its ">".
std::map<std::string, std::string> read_attributes(std::string_view html, std::size_t& at) {
    std::map<std::string, std::string> attributes;
    while (at < html.size()) {
        // Spaces and stray '/' separate attributes, so "<script/>" and "src=x /integrity=y" are
        // read.
        while (at < html.size() && (is_ascii_space(html[at]) || html[at] == '/'))
            ++at;
        if (at >= html.size() || html[at] == '>') break;
        const std::size_t name_start = at;
        while (at < html.size() && !is_ascii_space(html[at]) && html[at] != '=' && html[at] != '>' &&
               html[at] != '/')
            ++at;
        // Names are lowercased so that "Src" and "INTEGRITY" are found as "src" and "integrity".
        std::string name = to_ascii_lower(std::string(html.substr(name_start, at - name_start)));
        while (at < html.size() && is_ascii_space(html[at]))
            ++at;
        std::string value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && is_ascii_space(html[at]))
                ++at;
            // A quoted value runs to the matching quote. With none it runs to the end of the text,
            // so "<script src=\"/a.js" still yields "/a.js".
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at++];
                const std::size_t end = html.find(quote, at);
                const std::size_t stop = end == std::string_view::npos ? html.size() : end;
                value = std::string(html.substr(at, stop - at));
                at = stop == html.size() ? stop : stop + 1;
            } else {
                const std::size_t value_start = at;
                while (at < html.size() && !is_ascii_space(html[at]) && html[at] != '>')
                    ++at;
                value = std::string(html.substr(value_start, at - value_start));
            }
        }
        // An attribute with no '=' gets an empty value, such as "defer". For a repeated name,
        // emplace keeps the first value.
        attributes.emplace(std::move(name), std::move(value));
    }
    if (at < html.size()) ++at;
    return attributes;
}

}  // namespace

std::vector<ScriptTag> external_scripts(std::string_view html) {
    std::vector<ScriptTag> scripts;
    constexpr std::string_view OPEN = "<script";
    std::size_t at = 0;
    // Stops once fewer characters remain than "<script" needs.
    while (at + OPEN.size() <= html.size()) {
        if (html[at] != '<' || !equals_ignoring_ascii_case(html.substr(at, OPEN.size()), OPEN)) {
            ++at;
            continue;
        }
        at += OPEN.size();
        // The name must end here, at whitespace, '>', '/' or the end of the text. This rejects
        // "<scripts", while "</script>" never matches because its second character is '/'.
        if (at < html.size() && !is_ascii_space(html[at]) && html[at] != '>' && html[at] != '/') continue;
        const std::map<std::string, std::string> attributes = read_attributes(html, at);
        const auto src = attributes.find("src");
        // Inline scripts have no src and are skipped. Scanning resumes after their start tag.
        if (src == attributes.end()) continue;
        ScriptTag tag{src->second, std::nullopt};
        if (const auto integrity = attributes.find("integrity"); integrity != attributes.end()) {
            tag.integrity = integrity->second;
        }
        scripts.push_back(std::move(tag));
    }
    return scripts;
}

std::optional<std::string> asset_key_of(std::string_view src, std::string_view document_key) {
    // Any ':' is taken as a scheme, and a leading "//" as another origin. Neither names an asset.
    if (src.find(':') != std::string_view::npos || src.starts_with("//")) return std::nullopt;
    if (src.starts_with("/")) return std::string(src);
    // Keeps the document key up to and including its last '/', so "/pages/one.html" gives
    // "/pages/". Without a '/', rfind's npos plus one wraps to 0 and the folder is empty.
    std::string_view folder = document_key.substr(0, document_key.rfind('/') + 1);
    while (src.starts_with("./"))
        src.remove_prefix(2);
    return std::string(folder) + std::string(src);
}

}  // namespace brondal::web
