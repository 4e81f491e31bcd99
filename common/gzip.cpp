#include "common/gzip.hpp"

#include <zlib.h>

#include <limits>
#include <memory>

namespace brondal {

namespace {

constexpr int LEVEL = 6;
constexpr int GZIP_WINDOW_BITS = 15 + 16;  // the largest window, with a gzip wrapper instead of zlib's
constexpr int MEMORY_LEVEL = 8;
constexpr int UNKNOWN_OS = 255;

struct StreamEnd {
    void operator()(z_stream* stream) const { deflateEnd(stream); }
};

}  // namespace

std::optional<std::string> gzip_compress(std::string_view data) {
    // One deflate call with a buffer of deflateBound's size always finishes; zlib counts in uInt.
    if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;

    z_stream stream{};
    if (deflateInit2(&stream, LEVEL, Z_DEFLATED, GZIP_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return std::nullopt;
    }
    std::unique_ptr<z_stream, StreamEnd> owner(&stream);

    gz_header header{};
    header.os = UNKNOWN_OS;
    if (deflateSetHeader(&stream, &header) != Z_OK) return std::nullopt;

    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    if (out.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return std::nullopt;
    out.resize(stream.total_out);
    return out;
}

}  // namespace brondal
