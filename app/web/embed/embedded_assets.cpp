/*
 * Looks up embedded assets by key and decodes each one with the brotli one-shot decoder into a
 * buffer sized from the asset's stored plain size.
 */
#include "app/web/embed/embedded_assets.hpp"

#include <brotli/decode.h>

namespace brondal::web {

const EmbeddedAsset* EmbeddedAssets::find(std::string_view key) const {
    for (const EmbeddedAsset& asset : assets) {
        // A linear scan. For a duplicated key the first entry wins.
        if (asset.key == key) return &asset;
    }
    return nullptr;
}

Expected<std::string, std::string> decompress(const EmbeddedAsset& asset) {
    std::string plain(asset.plain_size, '\0');
    // Passed in as the buffer's capacity and set by the call to the bytes written. Output that
    // doesn't fit makes the call fail, and a short result fails the size check.
    std::size_t decoded = plain.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                reinterpret_cast<std::uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.plain_size) {
        return Unexpected(std::string("the embedded asset ") + std::string(asset.key) + " is damaged");
    }
    return plain;
}

}  // namespace brondal::web
