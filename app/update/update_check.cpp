/*
 * Asks each configured endpoint in turn for a release manifest and turns the first one it can read
 * into an offer. Endpoint addresses are filled in first with the running version and this build's
 * platform words. The manifest's version is compared with the running one, and the manifest's
 * package for this platform is picked by the keys from platform_keys. The errors from the
 * endpoints decide the outcome as follows: only the last transport or manifest failure is kept, a
 * readable manifest clears it, and a 204 ends the search with no offer at once.
 */
#include "app/update/update_check.hpp"

#include <utility>

#include "app/update/manifest.hpp"
#include "common/ascii.hpp"
#include "common/strict_json.hpp"
#include "core/api/curl_url.hpp"
#include "platform/system_names.hpp"

namespace brondal::app::update {
namespace {

// Percent-encodes control bytes, DEL, every byte above 0x7f and '+', and leaves every other
// character as it is. For example, "1.0.0+b" becomes "1.0.0%2Bb", and the two bytes of "é" become
// "%C3%A9".
std::string percent_encode_version(std::string_view version) {
    std::string encoded;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte > 0x7f || c == '+') {
            encoded += '%';
            encoded += UPPER_HEX_DIGITS[byte >> 4];
            encoded += UPPER_HEX_DIGITS[byte & 0xf];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The next search starts just past the inserted text, so a replacement that contains `from` is
    // never matched again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The package of the first platform key the manifest has, or its top-level package without platforms.
Expected<PackageLocation, std::string> choose_package(const Manifest& manifest) {
    // Without platforms the top-level package is taken, and it is not checked first.
    if (!manifest.platforms) return *manifest.package;
    const auto keys = platform_keys();
    // The outer loop walks the keys in order, so the "-bin" key wins even when the manifest lists
    // the plain system key before it.
    for (const auto& key : keys) {
        for (const auto& [platform, package] : *manifest.platforms)
            if (platform == key) return package;
    }
    // Builds a list such as "`linux-x86_64-bin`, `linux-x86_64`" for the error.
    std::string tried;
    for (const auto& key : keys)
        tried += (tried.empty() ? "`" : ", `") + key + "`";
    return Unexpected("the release has no package for this platform (looked for " + tried + ")");
}

}  // namespace

// Chosen at compile time, so a build for any other processor does not compile.
std::string_view build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
#error "no update platform name for this processor"
#endif
}

std::vector<std::string> platform_keys() {
    const std::string system =
        std::string(platform::operating_system_name()) + "-" + std::string(build_arch());
    // The more specific key, with the bundle type, comes first, and choose_package relies on that
    // order.
    return {system + "-" + std::string(BUNDLE_TYPE), system};
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version) {
    const std::pair<std::string_view, std::string> variables[] = {
        {"current_version", percent_encode_version(current_version)},
        {"target", std::string(platform::operating_system_name())},
        {"arch", std::string(build_arch())},
        {"bundle_type", std::string(BUNDLE_TYPE)},
    };
    std::string filled(endpoint);
    for (const auto& [name, value] : variables) {
        replace_all(filled, "{{" + std::string(name) + "}}", value);
        // Each variable is replaced in both spellings, with literal braces and with the braces
        // percent-encoded as %7B%7B…%7D%7D. Only the uppercase hex form is matched.
        replace_all(filled, "%7B%7B" + std::string(name) + "%7D%7D", value);
    }
    return filled;
}

std::string updater_user_agent(std::string_view current_version) {
    return "BrondalUploader-Updater/" + std::string(current_version);
}

Expected<UpdateChecker, std::string> UpdateChecker::make(const UpdaterConfig& config,
                                                         const core::HttpLimits& limits) {
    auto current = parse_semantic_version(config.current_version);
    if (!current) return Unexpected("the program's version is not a semantic version: " + current.error());
    return UpdateChecker(config, std::move(current).value(), limits);
}

Expected<std::optional<OfferedRelease>, std::string> UpdateChecker::check() const {
    core::HttpClient http(updater_user_agent(config_.current_version), limits_);
    std::optional<std::string> remembered;
    std::optional<Manifest> manifest;
    for (const auto& endpoint : config_.endpoints) {
        const std::string url = fill_endpoint(endpoint, config_.current_version);
        // An address that does not parse fails the whole check at once. This holds even when
        // earlier endpoints failed, but only if the loop reaches this endpoint.
        if (!core::CurlUrl::parse(url))
            return Unexpected("the update endpoint is not a valid address: " + url);
        core::Request request{core::Method::Get, url};
        request.headers.push_back({"Accept", "application/json"});
        auto response = http.send(request);
        if (!response) {
            // A transport failure, including a redirect that could not be followed, is remembered,
            // and the next endpoint is tried.
            remembered = std::move(response).error();
            continue;
        }
        // No content means no update. It ends the check even after earlier endpoints failed.
        if (response->status == 204) return std::optional<OfferedRelease>();
        // Any other non-2xx status is skipped without touching `remembered`, so an earlier failure
        // still wins over a later 404.
        if (response->status < 200 || response->status > 299) continue;
        if (!response->body_complete)
            return Unexpected(core::failure_text("error decoding response body", url));
        // A body that is not JSON returns the reader's error at once; it is not remembered.
        const auto value = TRY(strict_json::parse(response->body, strict_json::Repeats::Keep));
        auto read = read_manifest(value);
        if (!read) {
            remembered = std::move(read).error();
            continue;
        }
        manifest = std::move(read).value();
        remembered.reset();
        break;
    }
    if (remembered) return Unexpected(std::move(*remembered));
    if (!manifest) return Unexpected(std::string(NO_VALID_RELEASE));
    // The version is compared before the package is picked, so an equal or older release gives no
    // offer even when it has no package for this platform.
    if (manifest->version <= current_) return std::optional<OfferedRelease>();

    PackageLocation package = TRY(choose_package(*manifest));
    OfferedRelease release;
    // The version is rebuilt from the parsed version, so "v0.4.0" is offered as "0.4.0".
    release.version = to_string(manifest->version);
    release.notes = manifest->notes;
    release.pub_date = manifest->pub_date;
    release.download_url = std::move(package.url);
    release.signature = std::move(package.signature);
    release.manifest = std::move(manifest->received);
    return std::optional<OfferedRelease>(std::move(release));
}

}  // namespace brondal::app::update
