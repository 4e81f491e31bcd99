/*
 * Answers the page's requests on the own origin from the embedded assets, and builds and checks
 * own-origin addresses. Each asset is decompressed at its first request and its body kept by asset
 * key; the document policy is built once, in the constructor, and only keys ending in ".html"
 * carry it.
 */
#include "app/gtk/page_server.hpp"

#include <glib.h>

#include "app/web/config/security_policy.hpp"

namespace brondal::gtk {
namespace {

ServedFile not_found() {
    return ServedFile{404, "text/plain", std::nullopt, "Not Found"};
}

}  // namespace

// With an empty configured policy, policy_ stays empty and no document carries a policy.
PageServer::PageServer(const web::AppContext& context) : context_(context) {
    if (!context.configuration.content_security_policy.empty()) {
        policy_ =
            web::served_policy(context.configuration.content_security_policy, context.assets.script_hashes);
    }
}

ServedFile PageServer::serve(std::string_view host, std::string_view path) {
    if (host != PAGE_HOST) return not_found();
    const web::EmbeddedAsset* asset = context_.assets.find(path);
    if (!asset) return not_found();
    // Keyed by a view of asset->key, so the context's assets must outlive the server.
    auto cached = bodies_.find(asset->key);
    if (cached == bodies_.end()) {
        auto body = web::decompress(*asset);
        // A failed decompression answers 500 with the error text and caches nothing, so a later
        // request tries again.
        if (!body) return ServedFile{500, "text/plain", std::nullopt, std::move(body).error()};
        cached = bodies_.emplace(asset->key, std::move(*body)).first;
    }
    const bool document = asset->key.ends_with(".html");
    return ServedFile{200, std::string(asset->content_type), document ? policy_ : std::nullopt,
                      cached->second};
}

bool is_own_origin(std::string_view uri) {
    const std::string text(uri);
    g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    return scheme && scheme == PAGE_SCHEME && host && host == PAGE_HOST && g_uri_get_port(parsed) == -1 &&
           g_uri_get_userinfo(parsed) == nullptr;
}

std::string own_origin_address(std::string_view page) {
    std::string address = std::string(PAGE_SCHEME) + "://" + std::string(PAGE_HOST) + "/";
    while (page.starts_with("/"))
        page.remove_prefix(1);
    return address + std::string(page);
}

}  // namespace brondal::gtk
