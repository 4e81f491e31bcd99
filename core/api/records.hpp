#pragma once

// The records that the site's API answers with. Readers are strict: exact JSON types, a repeated key of
// the record fails it, and a record that breaks a rule fails whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace brondal::core {

// The site's error body.
struct Body {
    std::string message;
    std::map<std::string, std::vector<std::string>> errors;  // field name to that field's messages
};

// The answer of the token exchange.
struct SignedIn {
    std::string access_token;
    std::string battletag;
};

// The signed-in account.
struct Me {
    std::string battletag;
};

// One character that the site turned away from an upload.
struct Conflict {
    std::string guid;
    std::string name;
    std::string reason;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

// The site's record of one upload, with every key it sent that is not named here.
struct UploadStatus {
    std::string id;
    std::string status;
    std::string url;
    std::uint64_t characters_count = 0;
    std::map<std::string, std::uint64_t> rejections;
    std::vector<Conflict> conflicts;
    std::optional<std::string> error;
    std::map<std::string, nlohmann::json> extra;

    friend bool operator==(const UploadStatus&, const UploadStatus&) = default;
};

// Each reads one JSON text; the error describes the first broken rule.
Expected<Body, std::string> read_body(std::string_view text);
Expected<SignedIn, std::string> read_signed_in(std::string_view text);
Expected<Me, std::string> read_me(std::string_view text);
Expected<UploadStatus, std::string> read_upload_status(std::string_view text);

}  // namespace brondal::core
