#include "app/web/config/default_window_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

namespace brondal::web {

std::optional<RgbaImage> default_window_icon(const EmbeddedAssets& icons, int size) {
    const EmbeddedAsset* asset = icons.find("/" + std::to_string(size) + ".png");
    if (!asset) return std::nullopt;
    const auto png = decompress(*asset);
    if (!png) return std::nullopt;

    std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(gdk_pixbuf_loader_new(),
                                                                       g_object_unref);
    const bool loaded = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()),
                                                png->size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf || gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return std::nullopt;

    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    RgbaImage image{{}, size, size};
    image.rgba.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < size; ++x) {
            const guchar* pixel = row + x * channels;
            image.rgba.insert(image.rgba.end(), pixel, pixel + 3);
            image.rgba.push_back(channels == 4 ? pixel[3] : 255);
        }
    }
    return image;
}

}  // namespace brondal::web
