#pragma once

// libcurl's URL parser, owned. Only the api sources include this, to keep curl's header out of the rest.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brondal::core {

class CurlUrl {
  public:
    // None when `text` is no absolute URL (no guessing of a missing scheme).
    static std::optional<CurlUrl> parse(std::string_view text);

    CURLU* get() const { return url_.get(); }
    // One part, none when the URL lacks it.
    std::optional<std::string> part(CURLUPart part, unsigned int flags = 0) const;
    bool set(CURLUPart part, const char* value);

  private:
    struct Cleanup {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    explicit CurlUrl(CURLU* url) : url_(url) {}

    std::unique_ptr<CURLU, Cleanup> url_;
};

}  // namespace brondal::core
