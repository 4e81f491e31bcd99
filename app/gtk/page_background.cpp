/*
 * Finds the page's background colour by a plain text scan of a style sheet. The sheet is stripped
 * of comments and split into top-level rules, skipping at-rule blocks. The declarations of `:root`
 * and `body` rules are read in order, with later values overwriting earlier ones, and one `var()`
 * is resolved. paint_page_background applies the first parseable result to the view and, through a
 * GTK CSS provider, to the window.
 */
#include "app/gtk/page_background.hpp"

#include <map>
#include <vector>

#include "common/ascii.hpp"

namespace brondal::gtk {
namespace {

struct Rule {
    std::vector<std::string_view> selectors;
    std::string_view declarations;
};

std::string without_comments(std::string_view text) {
    std::string plain;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find("/*", at);
        // When no comment opens, `open - at` is still at least the rest's length, so the rest is
        // copied whole.
        plain.append(text.substr(at, open - at));
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find("*/", open + 2);
        if (close == std::string_view::npos) break;
        at = close + 2;
    }
    return plain;
}

// The top-level rules in order; an at-rule's block is skipped whole.
std::vector<Rule> top_level_rules(std::string_view sheet) {
    std::vector<Rule> rules;
    std::size_t at = 0;
    while (at < sheet.size()) {
        const std::size_t open = sheet.find_first_of("{;", at);
        if (open == std::string_view::npos) break;
        const std::string_view prelude = trim_ascii(sheet.substr(at, open - at));
        if (sheet[open] == ';') {  // a statement such as @import
            at = open + 1;
            continue;
        }
        // Counts braces to find the end of the block, so a nested block, such as one inside
        // @media, ends at its matching brace. `close` ends one past that brace.
        std::size_t depth = 1;
        std::size_t close = open + 1;
        for (; close < sheet.size() && depth > 0; ++close) {
            if (sheet[close] == '{') ++depth;
            if (sheet[close] == '}') --depth;
        }
        // The last block never closes: the scan stops, keeping only the rules found before it. For
        // example, "body { background: #aaa" yields none.
        if (depth > 0) break;
        if (!prelude.starts_with('@'))
            rules.push_back({split(prelude, ','), sheet.substr(open + 1, close - open - 2)});
        at = close;
    }
    return rules;
}

bool selects(const Rule& rule, std::string_view selector) {
    for (std::string_view each : rule.selectors)
        if (trim_ascii(each) == selector) return true;
    return false;
}

}  // namespace

std::optional<std::string> page_background(std::string_view style_sheet) {
    const std::string sheet = without_comments(style_sheet);
    std::map<std::string, std::string, std::less<>> custom;
    std::optional<std::string> background;
    for (const Rule& rule : top_level_rules(sheet)) {
        const bool root = selects(rule, ":root");
        const bool body = selects(rule, "body");
        if (!root && !body) continue;
        for (std::string_view declaration : split(rule.declarations, ';')) {
            const std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view name = trim_ascii(declaration.substr(0, colon));
            const std::string value(trim_ascii(declaration.substr(colon + 1)));
            // Later declarations overwrite earlier ones, for custom properties and the background
            // alike, across rules too.
            if (root && name.starts_with("--")) custom[std::string(name)] = value;
            if (body && (name == "background" || name == "background-color")) background = value;
        }
    }
    if (!background) return std::nullopt;
    constexpr std::string_view VAR = "var(";
    if (!background->starts_with(VAR) || !background->ends_with(')')) return background;
    // size - 5 drops "var(" and the final ")". For example, "var(--bg)" has size 9, so `inside` is
    // the 4 characters "--bg".
    const std::string_view inside = std::string_view(*background).substr(VAR.size(), background->size() - 5);
    const std::size_t comma = inside.find(',');
    // With no comma, the substring runs to the end, so the whole inside is the name.
    const auto found = custom.find(trim_ascii(inside.substr(0, comma)));
    if (found != custom.end()) return found->second;
    // The fallback after the comma is returned as written; a var() inside it is not resolved.
    if (comma != std::string_view::npos) return std::string(trim_ascii(inside.substr(comma + 1)));
    return std::nullopt;
}

void paint_page_background(GtkWindow* window, WebKitWebView* view, const web::AppContext& context) {
    for (const web::EmbeddedAsset& asset : context.assets.assets) {
        if (asset.content_type.find("text/css") == std::string_view::npos) continue;
        const auto sheet = web::decompress(asset);
        if (!sheet) continue;
        const auto colour = page_background(*sheet);
        GdkRGBA rgba;
        // A sheet with no colour, or one GDK cannot parse, is skipped for the next style sheet.
        if (!colour || !gdk_rgba_parse(&rgba, colour->c_str())) continue;
        webkit_web_view_set_background_color(view, &rgba);
        // Written back from the parsed value, so that nothing of the sheet reaches GTK's own CSS.
        g_autofree char* parsed = gdk_rgba_to_string(&rgba);
        const std::string css = std::string("window { background-color: ") + parsed + "; }";
        g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        // The provider is added to this window's style context only, at application priority.
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                       GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return;
    }
}

}  // namespace brondal::gtk
