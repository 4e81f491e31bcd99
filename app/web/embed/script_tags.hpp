#pragma once

// The script tags of an HTML document as the asset build checks them: each external script's source and
// its `integrity` attribute.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brondal::web {

struct ScriptTag {
    std::string src;
    std::optional<std::string> integrity;
};

// Every <script> start tag that has a `src` attribute, in document order. Attribute names match in any
// case; values may be double-quoted, single-quoted or bare.
std::vector<ScriptTag> external_scripts(std::string_view html);

// The asset key that a script source names from `document_key`: "/assets/a.js" and "assets/a.js" or
// "./assets/a.js" from "/index.html" all give "/assets/a.js". None for another origin or scheme.
std::optional<std::string> asset_key_of(std::string_view src, std::string_view document_key);

}  // namespace brondal::web
