/*
 * Checks and repairs UTF-8 by finding maximal ill-formed subparts. next_utf8_sequence classifies
 * one sequence by its lead byte and the allowed range of its second byte. find_ill_formed skips
 * ASCII by whole words and calls it elsewhere, and the validity and lossy functions build on it.
 * count_utf8_lossy_characters steps through next_utf8_sequence directly, so it counts one per
 * subpart just as the lossy output has one U+FFFD per subpart.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace brondal {

namespace {

// True when none of the next `WORDS` * 8 bytes has its high bit set.
template <std::size_t WORDS>
bool ascii_words(const char* bytes) {
    std::uint64_t words[WORDS];
    // memcpy reads the bytes into words without alignment or aliasing concerns. OR-ing the words
    // keeps any high bit, and only bytes from 0x80 up have one.
    std::memcpy(words, bytes, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words)
        any |= word;
    return (any & 0x8080808080808080u) == 0;
}

// The first ill-formed subpart at or after `i`; its offset is bytes.size() when there is none.
struct IllFormed {
    std::size_t offset;
    std::size_t length;
};
IllFormed find_ill_formed(std::string_view bytes, std::size_t i) {
    while (i < bytes.size()) {
        // Texts are mostly ASCII: long runs of it are passed 32 bytes at a time.
        if (bytes.size() - i >= 32 && ascii_words<4>(bytes.data() + i)) {
            i += 32;
            continue;
        }
        if (bytes.size() - i >= 8 && ascii_words<1>(bytes.data() + i)) {
            i += 8;
            continue;
        }
        // The fast paths leave i at the first word holding a non-ASCII byte. Since i < size here,
        // the substring is never empty.
        const Utf8Sequence sequence = next_utf8_sequence(bytes.substr(i));
        if (!sequence.valid) return {i, sequence.length};
        i += sequence.length;
    }
    return {bytes.size(), 0};
}

}  // namespace

Utf8Sequence next_utf8_sequence(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {1, true};
    std::size_t continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The second byte's range shuts out the rest: E0 needs A0 up (no overlongs), ED at most 9F (no
    // surrogates), F0 at least 90, and F4 at most 8F (nothing above U+10FFFF).
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead == 0xE0) {
        continuation = 2;
        low = 0xA0;
    } else if (lead == 0xED) {
        continuation = 2;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuation = 2;
    } else if (lead == 0xF0) {
        continuation = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuation = 3;
    } else if (lead == 0xF4) {
        continuation = 3;
        high = 0x8F;
    } else {
        // Continuation bytes 0x80 to 0xBF, the overlong leads C0 and C1, and F5 up are each a
        // one-byte subpart, so "\xC0\xAF" gives two.
        return {1, false};
    }
    // Only the second byte has a narrowed range; the rest are plain continuation bytes.
    for (std::size_t i = 1; i <= continuation; ++i) {
        // A failure at position i gives length i: the bytes before it form the subpart, and the
        // bad byte starts the next one. So "\xE2\x82A" gives {2, false}, then "A".
        if (i >= bytes.size()) return {i, false};
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < low || byte > high) return {i, false};
        low = 0x80;
        high = 0xBF;
    }
    return {continuation + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
    return find_ill_formed(bytes, 0).offset == bytes.size();
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
    std::size_t run_start = 0;
    for (IllFormed bad = find_ill_formed(bytes, 0); bad.offset < bytes.size();
         bad = find_ill_formed(bytes, run_start)) {
        out.append(bytes.substr(run_start, bad.offset - run_start));
        out.append(REPLACEMENT_CHARACTER);
        // Resuming just past the subpart keeps the byte that broke it for the next search.
        run_start = bad.offset + bad.length;
    }
    out.append(bytes.substr(run_start));
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8_lossy(out, bytes);
    return out;
}

std::size_t count_utf8_lossy_characters(std::string_view bytes) {
    std::size_t count = 0;
    // Every step counts one, valid or not, so "\xE2\x82A" counts 2.
    for (std::size_t i = 0; i < bytes.size(); ++count)
        i += next_utf8_sequence(bytes.substr(i)).length;
    return count;
}

}  // namespace brondal
