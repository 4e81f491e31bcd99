#pragma once

// Byte classes of the SavedVariables syntax. Only ASCII bytes form names and numbers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/ascii.hpp"

namespace brondal::savedvars {

inline bool is_name_start(char c) {
    return is_ascii_alpha(c) || c == '_';
}

inline bool is_name_byte(char c) {
    return is_name_start(c) || is_ascii_digit(c);
}

// A byte as messages show it: the character whose code point is the byte's value, so a stray byte of a
// multi-byte character still shows as one character.
inline std::string shown_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) return std::string(1, c);
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// The end of the run of `byte` that starts at `p` (the first other byte, or `end`).
inline const char* skip_run(const char* p, const char* end, char byte) {
    if constexpr (std::endian::native == std::endian::little) {
        // The first non-zero byte of the word xor the repeated byte is the first other byte.
        const std::uint64_t repeated = 0x0101010101010101u * static_cast<unsigned char>(byte);
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word ^ repeated) != 0) return p + std::countr_zero(word ^ repeated) / 8;
        }
    }
    while (p < end && *p == byte)
        ++p;
    return p;
}

// The first LF from `p` on, or `end`.
inline const char* find_line_feed(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ONES = 0x0101010101010101u;
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            word ^= ONES * '\n';
            const std::uint64_t zero_bytes = (word - ONES) & ~word & (ONES << 7);
            if (zero_bytes != 0) return p + std::countr_zero(zero_bytes) / 8;
        }
    }
    while (p < end && *p != '\n')
        ++p;
    return p;
}

// The number of LF bytes in `text`.
inline std::size_t count_line_feeds(std::string_view text) {
    // Sixteen byte lanes count up to 255 matches each before they are added up.
    using Lanes = unsigned char __attribute__((vector_size(16)));
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = 0;
    while (end - p >= 16) {
        Lanes lanes{};
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            Lanes bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            lanes -= reinterpret_cast<Lanes>(bytes == '\n');
        }
        for (int lane = 0; lane < 16; ++lane)
            count += lanes[lane];
    }
    for (; p < end; ++p)
        count += *p == '\n';
    return count;
}

// Where a short string's plain run ends: the first quote byte, backslash or LF from `p` on, or `end`.
// `high` is set when a byte passed on the way has its high bit set (the run may not be ASCII).
inline const char* find_string_stop(const char* p, const char* end, char quote, bool& high) {
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: the lowest flagged byte of the classic zero-byte test is exact.
        constexpr std::uint64_t ONES = 0x0101010101010101u;
        constexpr std::uint64_t HIGHS = 0x8080808080808080u;
        const auto zero_bytes = [](std::uint64_t word) { return (word - ONES) & ~word & HIGHS; };
        const std::uint64_t quotes = ONES * static_cast<unsigned char>(quote);
        std::uint64_t passed = 0;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t stops = zero_bytes(word ^ quotes) | zero_bytes(word ^ (ONES * '\\')) |
                                        zero_bytes(word ^ (ONES * '\n'));
            if (stops != 0) {
                const int before = std::countr_zero(stops) / 8;
                if (before > 0) passed |= word & ((std::uint64_t{1} << (8 * before)) - 1);
                high = high || (passed & HIGHS) != 0;
                return p + before;
            }
            passed |= word;
            p += 8;
        }
        high = high || (passed & HIGHS) != 0;
    }
    for (; p < end && *p != quote && *p != '\\' && *p != '\n'; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) high = true;
    }
    return p;
}

}  // namespace brondal::savedvars
