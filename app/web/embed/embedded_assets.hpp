#pragma once

// A table of files carried inside the program, each stored as one brotli stream and found by its key,
// an absolute path on the program's own origin ("/index.html"). Tables are generated at build time by
// `embed_assets`.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::web {

struct EmbeddedAsset {
    std::string_view key;
    std::string_view content_type;
    std::span<const std::uint8_t> compressed;
    std::size_t plain_size = 0;
};

struct EmbeddedAssets {
    std::span<const EmbeddedAsset> assets;
    // "'sha256-…'" sources of every script in the table, for the policy of every document.
    std::span<const std::string_view> script_hashes;

    const EmbeddedAsset* find(std::string_view key) const;
};

// The asset's plain bytes.
Expected<std::string, std::string> decompress(const EmbeddedAsset& asset);

}  // namespace brondal::web
