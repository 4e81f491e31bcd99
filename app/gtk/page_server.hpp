#pragma once

// The answer to a request for one of the page's files on the program's own origin: the decompressed
// asset with its content type, and for a document the security policy with the document's script hashes.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/web/config/app_context.hpp"

namespace brondal::gtk {

// The page's scheme and origin. The scheme is registered as secure, so the page is a secure context.
inline constexpr std::string_view PAGE_SCHEME = "brondal";
inline constexpr std::string_view PAGE_HOST = "app";

struct ServedFile {
    int status = 200;
    std::string content_type;
    std::optional<std::string> content_security_policy;
    std::string body;
};

// Each file is decompressed at its first request and kept, and the documents' policy is built once: a
// page load asks for every file, and a reload or a restarted web process asks again. Main thread.
class PageServer {
  public:
    explicit PageServer(const web::AppContext& context);

    // `path` is the request's path, the asset's key.
    ServedFile serve(std::string_view host, std::string_view path);

  private:
    const web::AppContext& context_;
    std::optional<std::string> policy_;
    // By asset key.
    std::map<std::string_view, std::string, std::less<>> bodies_;
};

// Whether an address is on the program's own origin, "brondal://app".
bool is_own_origin(std::string_view uri);

// The address of a page path ("index.html") on the own origin.
std::string own_origin_address(std::string_view page);

}  // namespace brondal::gtk
