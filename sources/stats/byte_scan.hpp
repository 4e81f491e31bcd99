#pragma once

// Block-wise byte searches for the combat-log reader's hot path: 16 bytes at a time where SSE2 exists.

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brondal::sources::stats {

inline constexpr std::size_t SCAN_BLOCK = 16;

// Bit i is set when byte i of the block (of `count` bytes, at most SCAN_BLOCK) equals `a` or `b`.
inline std::uint32_t match_mask(const char* bytes, std::size_t count, char a, char b) {
#if defined(__SSE2__)
    if (count == SCAN_BLOCK) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i found =
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(a)), _mm_cmpeq_epi8(block, _mm_set1_epi8(b)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
    }
#endif
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < count; ++i)
        mask |= static_cast<std::uint32_t>(bytes[i] == a || bytes[i] == b) << i;
    return mask;
}

// True when no byte is above 0x7F.
inline bool is_ascii(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (; i + SCAN_BLOCK <= text.size(); i += SCAN_BLOCK) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)));
    }
    if (_mm_movemask_epi8(any) != 0) return false;
#endif
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) > 0x7F) return false;
    }
    return true;
}

// Calls visit(position) for each byte equal to `a` or `b`, in order, until a call returns true; returns
// whether one did.
template <typename Visit>
bool any_byte_of(std::string_view text, char a, char b, Visit visit) {
    for (std::size_t base = 0; base < text.size(); base += SCAN_BLOCK) {
        const std::size_t count = text.size() - base < SCAN_BLOCK ? text.size() - base : SCAN_BLOCK;
        for (std::uint32_t found = match_mask(text.data() + base, count, a, b); found != 0;
             found &= found - 1) {
            if (visit(base + static_cast<std::size_t>(__builtin_ctz(found)))) return true;
        }
    }
    return false;
}

}  // namespace brondal::sources::stats
