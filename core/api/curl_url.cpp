/*
 * Owns a libcurl URL handle, parsing absolute addresses and reading or replacing their parts.
 */
#include "core/api/curl_url.hpp"

namespace brondal::core {

std::optional<CurlUrl> CurlUrl::parse(std::string_view text) {
    // A NUL would end the text early and so make a different address.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    CurlUrl url(curl_url());
    if (url.get() == nullptr) return std::nullopt;
    // The copy gives curl a NUL-terminated string, and flags 0 means a missing scheme is not
    // guessed.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return url;
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned int flags) const {
    char* text = nullptr;
    if (curl_url_get(url_.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    // The part is copied before curl's buffer is freed, so the caller holds no curl memory.
    std::string copy(text);
    curl_free(text);
    return copy;
}

bool CurlUrl::set(CURLUPart which, const char* value) {
    return curl_url_set(url_.get(), which, value, 0) == CURLUE_OK;
}

}  // namespace brondal::core
