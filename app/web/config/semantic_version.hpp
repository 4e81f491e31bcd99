#pragma once

// A semantic version: "MAJOR.MINOR.PATCH", an optional "-" pre-release part and an optional "+" build part,
// each a dot-separated list of identifiers of ASCII letters, digits and hyphens.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::web {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty when none
    std::string build;        // empty when none
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Numbers and numeric pre-release identifiers may not have leading zeros; an empty identifier is refused.
Expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace brondal::web
