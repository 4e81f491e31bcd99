#pragma once

// Chunk-wise byte tests for the combat-log reader's hot path: 16 bytes at a time where SSE2 exists, 32 where
// the processor has AVX2 and the caller was built for it (see `Simd`).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace brondal::sources::stats {

inline constexpr std::size_t SCAN_CHUNK = 64;

// The instructions a pass over bytes is built with. The program is built for the processors Debian
// supports, which need not have AVX2; a pass built for AVX2 as well (a function with
// __attribute__((target("avx2"), flatten)) calling the `Simd::avx2` form) runs only where the processor
// has it. Narrower forms come first.
enum class Simd { baseline, avx2 };

// The widest form this processor runs.
inline Simd processor_simd() {
#if defined(__x86_64__)
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2 ? Simd::avx2 : Simd::baseline;
#else
    return Simd::baseline;
#endif
}

namespace detail {
// Read once for each pass set up, never inside one.
inline std::atomic<Simd> simd_limit{Simd::avx2};
}  // namespace detail

// The form a pass set up now takes: the processor's widest, unless a `NarrowedSimd` holds it lower.
inline Simd widest_simd() {
    return std::min(processor_simd(), detail::simd_limit.load(std::memory_order_relaxed));
}

// While it lives, passes set up take no wider form than `most`, so that tests can run each form the
// processor has. It only ever narrows: no form the processor lacks can be chosen through it.
class NarrowedSimd {
  public:
    explicit NarrowedSimd(Simd most) : before_(detail::simd_limit.load()) {
        detail::simd_limit.store(std::min(most, before_));
    }
    ~NarrowedSimd() { detail::simd_limit.store(before_); }
    NarrowedSimd(const NarrowedSimd&) = delete;
    NarrowedSimd& operator=(const NarrowedSimd&) = delete;

  private:
    Simd before_;
};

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
#if defined(__SSE2__)
    // Bytes equal to one of the set, as all ones.
    __m128i matches(__m128i bytes) const {
        __m128i found = _mm_setzero_si128();
        for (const __m128i pattern : patterns_)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, pattern));
        return found;
    }
#endif
#if defined(__x86_64__)
    __attribute__((target("avx2"))) __m256i matches(__m256i bytes) const {
        __m256i found = _mm256_setzero_si256();
        for (const __m128i pattern : patterns_)
            found = _mm256_or_si256(found, _mm256_cmpeq_epi8(bytes, _mm256_broadcastsi128_si256(pattern)));
        return found;
    }
#endif
#if !defined(__SSE2__)
    bool contains(char byte) const {
        for (const char in : bytes_) {
            if (in == byte) return true;
        }
        return false;
    }
#endif
    // The mask of the bytes that `matches` found: every byte when the set takes all, none when it is empty.
    std::uint64_t mask(std::uint64_t matched) const {
        if (everything_ || count_ == 0) return everything_ ? ~std::uint64_t{0} : 0;
        return matched;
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

// Bit i of each mask stands for byte i of a chunk.
struct ChunkMasks {
    std::uint64_t comma = 0;
    std::uint64_t quote = 0;
    std::uint64_t space = 0;
    std::uint64_t line_feed = 0;
    std::uint64_t marker = 0;  // a byte of the given set
    std::uint64_t non_ascii = 0;
};

// SCAN_CHUNK bytes of a text; those past its end count as zero bytes.
class Chunk {
  public:
    // `shift` bytes before the chunk's first one are read with it and dropped.
    Chunk(const char* bytes, unsigned shift) : bytes_(bytes), shift_(shift) {}

    // All masks from one load of each byte.
    template <Simd simd>
    ChunkMasks masks(const ByteSet& markers) const {
        ChunkMasks found;
        if constexpr (simd == Simd::avx2) {
            found = masks_avx2(markers);
        } else {
            found = masks_baseline(markers);
        }
        return {found.comma >> shift_,
                found.quote >> shift_,
                found.space >> shift_,
                found.line_feed >> shift_,
                markers.mask(found.marker) >> shift_,
                found.non_ascii >> shift_};
    }

  private:
    ChunkMasks masks_baseline(const ByteSet& markers) const {
        ChunkMasks found;
#if defined(__SSE2__)
        const auto bits = [](__m128i matched) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(matched)));
        };
        for (std::size_t block = 0; block < SCAN_CHUNK; block += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + block));
            found.comma |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))) << block;
            found.quote |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))) << block;
            found.space |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))) << block;
            found.line_feed |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))) << block;
            found.marker |= bits(markers.matches(bytes)) << block;
            found.non_ascii |= bits(bytes) << block;
        }
#else
        for (std::size_t i = 0; i < SCAN_CHUNK; ++i) {
            const char byte = bytes_[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            found.comma |= byte == ',' ? bit : 0;
            found.quote |= byte == '"' ? bit : 0;
            found.space |= byte == ' ' ? bit : 0;
            found.line_feed |= byte == '\n' ? bit : 0;
            found.marker |= markers.contains(byte) ? bit : 0;
            found.non_ascii |= static_cast<unsigned char>(byte) > 0x7F ? bit : 0;
        }
#endif
        return found;
    }

#if defined(__x86_64__)
    __attribute__((target("avx2"))) ChunkMasks masks_avx2(const ByteSet& markers) const {
        ChunkMasks found;
        const auto bits = [](__m256i matched) __attribute__((target("avx2"))) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(matched)));
        };
        for (std::size_t block = 0; block < SCAN_CHUNK; block += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes_ + block));
            found.comma |= bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(','))) << block;
            found.quote |= bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"'))) << block;
            found.space |= bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '))) << block;
            found.line_feed |= bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))) << block;
            found.marker |= bits(markers.matches(bytes)) << block;
            found.non_ascii |= bits(bytes) << block;
        }
        return found;
    }
#else
    ChunkMasks masks_avx2(const ByteSet& markers) const {
        return masks_baseline(markers);
    }
#endif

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

}  // namespace brondal::sources::stats
