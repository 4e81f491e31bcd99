#include "app/web/config/default_window_icon.hpp"

#include <cstdint>
#include <string>

namespace brondal::web {
namespace {

// A PNG file opens with its signature and then its header chunk: the chunk's length and type, then the
// image's width and height, each four bytes, most significant first.
constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);
constexpr std::size_t HEADER_TYPE_AT = 12;
constexpr std::size_t WIDTH_AT = 16;
constexpr std::size_t HEIGHT_AT = 20;

std::uint32_t big_endian_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
    return value;
}

bool is_png_of_size(std::string_view png, int size) {
    if (png.size() < HEIGHT_AT + 4 || !png.starts_with(PNG_SIGNATURE) ||
        png.substr(HEADER_TYPE_AT, 4) != "IHDR")
        return false;
    const auto expected = static_cast<std::uint32_t>(size);
    return big_endian_at(png, WIDTH_AT) == expected && big_endian_at(png, HEIGHT_AT) == expected;
}

}  // namespace

std::optional<std::string> default_window_icon(const EmbeddedAssets& icons, int size) {
    const EmbeddedAsset* asset = icons.find("/" + std::to_string(size) + ".png");
    if (!asset) return std::nullopt;
    auto png = decompress(*asset);
    if (!png || !is_png_of_size(*png, size)) return std::nullopt;
    return std::move(*png);
}

}  // namespace brondal::web
