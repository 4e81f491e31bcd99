#pragma once

// The page's Content-Security-Policy: the built-in text, and the policy served with a document.

#include <span>
#include <string>
#include <string_view>

namespace brondal::web {

// `connect-src` names no source: commands and events travel through the web view's script messages and
// its JavaScript calls, which are no network channel, so the page can fetch nothing at all, not even its
// own files.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'";

// The policy sent with a document: `configured` with the document's script hash sources added to
// `script-src` (created at the end when missing, the other directives kept in their order). Without hash
// sources the policy goes out as configured.
std::string served_policy(std::string_view configured, std::span<const std::string_view> script_hashes);

}  // namespace brondal::web
