/*
 * Rebuilds a Content-Security-Policy text for serving. It splits the configured policy into
 * directives, each a name plus source words, and appends the given script hash sources to
 * script-src, adding that directive at the end when it is absent. It then joins everything with
 * single spaces and "; ", dropping extra whitespace and empty directives.
 */
#include "app/web/config/security_policy.hpp"

#include <utility>
#include <vector>

#include "common/ascii.hpp"

namespace brondal::web {
namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Splits on ASCII whitespace; runs of spaces and leading or trailing spaces produce no empty
// words.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_space(text[at]))
            ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_ascii_space(text[at]))
            ++at;
        if (at > start) result.emplace_back(text.substr(start, at - start));
    }
    return result;
}

std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    // The <= lets the segment after the last ';' (or the whole text when there is none) be read;
    // an empty policy gives one empty segment and no directive.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::vector<std::string> parts = words(policy.substr(start, end - start));
        if (!parts.empty()) {
            Directive directive{std::move(parts.front()), {}};
            directive.sources.assign(std::make_move_iterator(parts.begin() + 1),
                                     std::make_move_iterator(parts.end()));
            directives.push_back(std::move(directive));
        }
        // After the last segment this moves past the end, which ends the loop.
        start = end + 1;
    }
    return directives;
}

}  // namespace

std::string served_policy(std::string_view configured, std::span<const std::string_view> script_hashes) {
    std::vector<Directive> directives = parse(configured);
    if (!script_hashes.empty()) {
        Directive* script_src = nullptr;
        for (Directive& directive : directives) {
            // There is no break, so with duplicate script-src directives the last one gets the
            // hashes.
            if (directive.name == "script-src") script_src = &directive;
        }
        if (!script_src) script_src = &directives.emplace_back(Directive{"script-src", {}});
        for (std::string_view hash : script_hashes)
            script_src->sources.emplace_back(hash);
    }
    std::string text;
    for (const Directive& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const std::string& source : directive.sources)
            text += " " + source;
    }
    return text;
}

}  // namespace brondal::web
