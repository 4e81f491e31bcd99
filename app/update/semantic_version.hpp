#pragma once

// Semantic versions (MAJOR.MINOR.PATCH with optional pre-release and build parts) and their order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace brondal::app::update {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // identifiers between "-" and "+", none for a release
    std::vector<std::string> build;        // identifiers after "+"

    // Major, minor and patch as numbers; a pre-release below its release; pre-release identifiers
    // numerically when both are numeric, numeric below text, text in ASCII order, more above fewer; then
    // the build part the same way, where none is lowest.
    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

// The whole text as one version; the error says what is wrong with it.
Expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// `text` without its leading "v" characters.
std::string_view without_v_prefix(std::string_view text);

// The normal form, "1.2.3-beta.1+build.5".
std::string to_string(const SemanticVersion& version);

}  // namespace brondal::app::update
