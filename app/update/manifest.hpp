#pragma once

// The release manifest that the update host serves, read strictly: the fields, their types and the
// texts of what is missing or wrong.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/update/semantic_version.hpp"
#include "common/expected.hpp"
#include "common/strict_json.hpp"

namespace brondal::app::update {

// Where one package is and how it is signed.
struct PackageLocation {
    std::string url;
    // The base64 text of a minisign signature file.
    std::string signature;
};

struct Manifest {
    SemanticVersion version;  // without its leading "v"
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339, as written
    // Platform key and its package, in text order; none when the manifest has no `platforms`.
    std::optional<std::vector<std::pair<std::string, PackageLocation>>> platforms;
    // The top-level package, used only when there is no `platforms`.
    std::optional<PackageLocation> package;
    nlohmann::json received;
};

inline constexpr std::string_view URL_NOT_SET = "the `url` field was not set on the updater response";
inline constexpr std::string_view SIGNATURE_NOT_SET =
    "the `signature` field was not set on the updater response";

// The manifest in a parsed JSON value, or the first thing that does not fit.
Expected<Manifest, std::string> read_manifest(const strict_json::Value& value);

// Whether `text` is a date and time in RFC 3339 form ("2026-12-16T13:25:52Z", "...+01:00"); the error
// says what is wrong.
Expected<void, std::string> check_rfc3339(std::string_view text);

}  // namespace brondal::app::update
