#pragma once

// Chunk-wise byte tests for the combat-log reader's hot path: 16 bytes at a time where SSE2 exists.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brondal::sources::stats {

inline constexpr std::size_t SCAN_CHUNK = 64;

// Bit i is set when byte i of the SCAN_CHUNK bytes at `chunk` equals `wanted`.
inline std::uint64_t chunk_mask(const char* chunk, char wanted) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(wanted);
    for (std::size_t block = 0; block < SCAN_CHUNK; block += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + block));
        const auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
        mask |= static_cast<std::uint64_t>(found) << block;
    }
#else
    for (std::size_t i = 0; i < SCAN_CHUNK; ++i)
        mask |= static_cast<std::uint64_t>(chunk[i] == wanted) << i;
#endif
    return mask;
}

// Bit i is set when byte i of the SCAN_CHUNK bytes at `chunk` is above 0x7F.
inline std::uint64_t chunk_non_ascii_mask(const char* chunk) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    for (std::size_t block = 0; block < SCAN_CHUNK; block += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + block));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(bytes))) << block;
    }
#else
    for (std::size_t i = 0; i < SCAN_CHUNK; ++i)
        mask |= static_cast<std::uint64_t>(static_cast<unsigned char>(chunk[i]) > 0x7F) << i;
#endif
    return mask;
}

// A few bytes looked for at once; one that does not fit, or a zero byte, makes it take every byte.
class ByteSet {
  public:
    static constexpr std::size_t MAX_BYTES = 3;

    void add(char byte) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (bytes_[i] == byte) return;
        }
        if (byte == '\0' || count_ == MAX_BYTES) {
            everything_ = true;
            return;
        }
        // Free places repeat the first byte, so that a test always compares all of them.
        for (std::size_t i = count_; i < (count_ == 0 ? MAX_BYTES : count_ + 1); ++i)
            put(i, byte);
        ++count_;
    }
    // Bit i is set when byte i of the SCAN_CHUNK bytes at `chunk` is in the set.
    std::uint64_t mask(const char* chunk) const {
        if (everything_ || count_ == 0) return everything_ ? ~std::uint64_t{0} : 0;
        std::uint64_t mask = 0;
#if defined(__SSE2__)
        for (std::size_t block = 0; block < SCAN_CHUNK; block += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + block));
            __m128i found = _mm_setzero_si128();
            for (const __m128i pattern : patterns_)
                found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, pattern));
            mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(found))) << block;
        }
#else
        for (const char byte : bytes_)
            mask |= chunk_mask(chunk, byte);
#endif
        return mask;
    }

  private:
    void put(std::size_t place, char byte) {
        bytes_[place] = byte;
#if defined(__SSE2__)
        patterns_[place] = _mm_set1_epi8(byte);
#endif
    }

#if defined(__SSE2__)
    __m128i patterns_[MAX_BYTES] = {};
#endif
    char bytes_[MAX_BYTES] = {};
    std::size_t count_ = 0;
    bool everything_ = false;
};

// The number of chunks `for_each_chunk` visits: one more than whole chunks fit, so that a bit for the
// position just past the text always exists.
inline std::size_t chunk_count(std::string_view text) {
    return text.size() / SCAN_CHUNK + 1;
}

// SCAN_CHUNK bytes of a text; those past its end count as zero bytes.
class Chunk {
  public:
    // `shift` bytes before the chunk's first one are read with it and dropped.
    Chunk(const char* bytes, unsigned shift) : bytes_(bytes), shift_(shift) {}
    // Bit i is set when byte i equals `wanted`.
    std::uint64_t mask(char wanted) const { return chunk_mask(bytes_, wanted) >> shift_; }
    std::uint64_t mask(const ByteSet& wanted) const { return wanted.mask(bytes_) >> shift_; }
    // Bit i is set when byte i is above 0x7F.
    std::uint64_t non_ascii() const { return chunk_non_ascii_mask(bytes_) >> shift_; }

  private:
    const char* bytes_;
    unsigned shift_;
};

// Calls visit(chunk, index) for each SCAN_CHUNK bytes of the text, until a call returns true. The last,
// partial chunk is read as the text's last SCAN_CHUNK bytes and shifted, so no test reads past the text.
template <typename Visit>
void for_each_chunk(std::string_view text, Visit visit) {
    static constexpr char ZEROS[SCAN_CHUNK] = {};
    const std::size_t whole = text.size() / SCAN_CHUNK;
    for (std::size_t index = 0; index < whole; ++index) {
        if (visit(Chunk(text.data() + index * SCAN_CHUNK, 0), index)) return;
    }
    const std::size_t rest = text.size() - whole * SCAN_CHUNK;
    if (rest == 0) {
        visit(Chunk(ZEROS, 0), whole);
    } else if (whole > 0) {
        const auto shift = static_cast<unsigned>(SCAN_CHUNK - rest);
        visit(Chunk(text.data() + text.size() - SCAN_CHUNK, shift), whole);
    } else {
        char padded[SCAN_CHUNK] = {};
        std::memcpy(padded, text.data(), rest);
        visit(Chunk(padded, 0), whole);
    }
}

// True when no byte is above 0x7F.
inline bool is_ascii(std::string_view text) {
#if defined(__SSE2__)
    if (text.size() >= 16) {
        const auto load = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        };
        // The last block overlaps the one before rather than leaving bytes to a slower loop.
        __m128i any = load(text.size() - 16);
        for (std::size_t i = 0; i + 16 < text.size(); i += 16)
            any = _mm_or_si128(any, load(i));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    }
    return true;
}

}  // namespace brondal::sources::stats
