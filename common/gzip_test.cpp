/*
 * Checks gzip_compress in three ways. Its streams go through the system gzip tool and must unpack
 * to the same bytes, its ten-byte header and length trailer are read directly, and uniform text
 * must shrink to a set ratio.
 */
#include "common/gzip.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace brondal {
namespace {

// What the system's own gzip tool unpacks from `stream`, or none when it refuses the stream.
std::optional<std::string> gunzip_with_tool(const std::string& stream) {
    // The process id keeps concurrent test runs from sharing one file name.
    const auto path =
        std::filesystem::path(testing::TempDir()) / ("gzip_test_" + std::to_string(getpid()) + ".gz");
    std::ofstream(path, std::ios::binary) << stream;
    // The tool's exit status decides the result: a stream it rejects makes pclose return non-zero,
    // and the caller gets none.
    FILE* pipe = popen(("gzip -dc < '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    std::filesystem::remove(path);
    if (status != 0) return std::nullopt;
    return out;
}

std::string random_bytes(std::size_t count) {
    // The fixed seed gives the same pseudo-random bytes on every run, so a failure reproduces.
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

TEST(GzipCompress, UnpacksWithTheGzipToolByteForByte) {
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte.push_back(static_cast<char>(byte));
    std::string repetitive;
    for (int i = 0; i < 100000; ++i)
        repetitive += R"({"guid":"Player-1-0A","count":)" + std::to_string(i) + "},";

    // The inputs cover empty, tiny, every byte value, highly repetitive text, and 3 MiB of
    // hard-to-compress bytes.
    for (const std::string& input :
         {std::string(), std::string("{}"), every_byte, repetitive, random_bytes(3 << 20)}) {
        const auto stream = gzip_compress(input);
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(gunzip_with_tool(*stream), input) << "input of " << input.size() << " bytes";
    }
}

TEST(GzipCompress, WritesTheFixedHeader) {
    // "payload" has 7 bytes, so the trailer's last four bytes must read 07 00 00 00.
    const auto stream = gzip_compress("payload");
    ASSERT_TRUE(stream.has_value());
    // A gzip stream is at least 18 bytes: ten of header and eight of trailer.
    ASSERT_GE(stream->size(), 18u);
    // Magic, deflate, no flags, modification time 0, no extra flags, operating system 255.
    const std::string expected_header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    EXPECT_EQ(stream->substr(0, 10), expected_header);
    // The trailer holds the input's length, little-endian.
    EXPECT_EQ(stream->substr(stream->size() - 4), std::string("\x07\x00\x00\x00", 4));
}

TEST(GzipCompress, CompressesRepetitiveText) {
    const std::string text(1 << 20, 'a');
    const auto stream = gzip_compress(text);
    ASSERT_TRUE(stream.has_value());
    // One MiB of a single letter must shrink below 1% of its size, about 10 KiB.
    EXPECT_LT(stream->size(), text.size() / 100);
}

}  // namespace
}  // namespace brondal
