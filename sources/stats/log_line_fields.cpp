#include "sources/stats/log_line_fields.hpp"

#include "common/utf8.hpp"

namespace brondal::sources::stats {

namespace {

constexpr std::uint64_t ALL = ~std::uint64_t{0};

// Bit i is set when an odd number of the word's quotes stand at or before bit i.
std::uint64_t prefix_parity(std::uint64_t quotes) {
    for (int shift = 1; shift < 64; shift *= 2)
        quotes ^= quotes << shift;
    return quotes;
}

}  // namespace

std::optional<std::size_t> LineFields::reset(std::string_view text, LineEnd end) {
    timestamp_.reset();
    words_ = 0;
    grow_to(chunk_count(text));
    return simd_ == Simd::avx2 ? take_apart_avx2(text, end) : take_apart<Simd::baseline>(text, end);
}

void LineFields::grow_to(std::size_t words) {
    if (separators_.size() >= words) return;
    separators_.resize(words);
    quotes_.resize(words);
    marked_.resize(words);
}

template <Simd simd>
LineFields::Timestamp LineFields::find_timestamp(std::string_view text, LineEnd end) {
    Timestamp found{std::nullopt, end == LineEnd::text ? std::optional(text.size()) : std::nullopt};
    bool ascii = true;
    bool space_before = false;  // the earlier chunk ended with a space
    for_each_chunk(text, [&](const Chunk& chunk, std::size_t word) {
        const ChunkMasks masks = chunk.template masks<simd>(markers_);
        const std::size_t base = word * SCAN_CHUNK;
        const std::uint64_t pairs = masks.space & masks.space >> 1;
        std::optional<std::size_t> gap;
        if (space_before && (masks.space & 1) != 0) {
            gap = base - 1;
        } else if (pairs != 0) {
            gap = base + static_cast<std::size_t>(std::countr_zero(pairs));
        }
        space_before = masks.space >> 63;
        const std::size_t feed = end == LineEnd::line_feed && masks.line_feed != 0
                                     ? base + static_cast<std::size_t>(std::countr_zero(masks.line_feed))
                                     : std::string_view::npos;
        if (gap && *gap < feed) {
            found.gap = gap;
            const std::size_t before = *gap > base ? *gap - base : 0;
            ascii = ascii && (masks.non_ascii & ((std::uint64_t{1} << before) - 1)) == 0;
            return true;
        }
        if (feed != std::string_view::npos) {
            found.line_feed = feed;
            return true;
        }
        ascii = ascii && masks.non_ascii == 0;
        return false;
    });
    utf8_ = !found.gap || ascii || is_valid_utf8(text.substr(0, *found.gap));
    return found;
}

template <Simd simd>
std::optional<std::size_t> LineFields::scan_event(std::string_view text, LineEnd end) {
    std::size_t line_feed = end == LineEnd::text ? text.size() : std::string_view::npos;
    std::size_t checked_to = 0;  // the end of the last character checked
    bool inside = false;         // the earlier chunk ended inside quotes
    std::uint64_t carried = 1;   // a field begins at the event's start
    for_each_chunk(text, [&](const Chunk& chunk, std::size_t word) {
        const ChunkMasks masks = chunk.template masks<simd>(markers_);
        std::uint64_t in_line = ALL;
        if (end == LineEnd::line_feed && masks.line_feed != 0) {
            const auto at = static_cast<unsigned>(std::countr_zero(masks.line_feed));
            line_feed = word * SCAN_CHUNK + at;
            in_line = (std::uint64_t{1} << at) - 1;
        }
        const std::uint64_t quotes = masks.quote & in_line;
        // Commas inside quotes are those after an odd number of quotes, counting from the event's start.
        const std::uint64_t quoted_bytes = prefix_parity(quotes) ^ (inside ? ALL : 0);
        inside = quoted_bytes >> 63;
        const std::uint64_t separators = masks.comma & in_line & ~quoted_bytes;
        separators_[word] = separators;
        quotes_[word] = quotes;
        marked_[word] = (separators << 1 | carried) & (quotes | (masks.marker & in_line));
        carried = separators >> 63;
        // ASCII bytes are whole characters, so a character begins at each byte above 0x7F that the one
        // before does not cover. One that runs into the line feed is cut short there, and so invalid.
        // Once the timestamp or an earlier character failed, there is nothing left to check.
        for (std::uint64_t bits = utf8_ ? masks.non_ascii & in_line : 0; bits != 0; bits &= bits - 1) {
            const std::size_t at = word * SCAN_CHUNK + static_cast<std::size_t>(std::countr_zero(bits));
            if (at < checked_to) continue;
            const Utf8Sequence sequence = next_utf8_sequence(text.substr(at));
            utf8_ = sequence.valid;
            if (!utf8_) break;
            checked_to = at + sequence.length;
        }
        return in_line != ALL;
    });
    if (line_feed == std::string_view::npos) return std::nullopt;
    std::size_t event_end = line_feed;
    while (event_end > 0 && text[event_end - 1] == '\r')
        --event_end;
    event_ = text.substr(0, event_end);
    // Carriage returns are no separators or quotes, but a marker byte may be one: no field begins past the
    // event's last byte.
    words_ = chunk_count(event_);
    marked_[words_ - 1] &= (std::uint64_t{1} << (event_end % SCAN_CHUNK)) - 1;
    return line_feed;
}

template <Simd simd>
std::optional<std::size_t> LineFields::take_apart(std::string_view text, LineEnd end) {
    const Timestamp found = find_timestamp<simd>(text, end);
    if (!found.gap) return found.line_feed;
    const std::size_t event_begin = *found.gap + 2;
    const auto event_length = scan_event<simd>(text.substr(event_begin), end);
    if (!event_length) return std::nullopt;
    timestamp_ = text.substr(0, *found.gap);
    return event_begin + *event_length;
}

#if defined(__x86_64__)
// Built for AVX2 with all it calls, so that the chunk tests inside are too.
__attribute__((target("avx2"), flatten)) std::optional<std::size_t> LineFields::take_apart_avx2(
    std::string_view text, LineEnd end) {
    return take_apart<Simd::avx2>(text, end);
}
#else
std::optional<std::size_t> LineFields::take_apart_avx2(std::string_view text, LineEnd end) {
    return take_apart<Simd::baseline>(text, end);
}
#endif

std::string_view LineFields::unquoted(std::size_t begin, std::size_t end) {
    unquoted_.resize(end - begin);
    char* out = unquoted_.data();
    for (const char c : event_.substr(begin, end - begin)) {
        *out = c;
        out += c != '"';
    }
    unquoted_.resize(static_cast<std::size_t>(out - unquoted_.data()));
    return unquoted_;
}

std::optional<std::size_t> LineFields::field_after(std::size_t begin, std::size_t count) const {
    // The field wanted begins after the `count`-th separator at or after `begin`.
    std::size_t word = begin / SCAN_CHUNK;
    const auto offset = static_cast<unsigned>(begin % SCAN_CHUNK);
    std::uint64_t ends = separators_[word] >> offset << offset;
    for (auto found = static_cast<std::size_t>(std::popcount(ends)); found < count;
         found = static_cast<std::size_t>(std::popcount(ends))) {
        count -= found;
        if (++word == words_) return std::nullopt;
        ends = separators_[word];
    }
    for (; count > 1; --count)
        ends &= ends - 1;
    return word * SCAN_CHUNK + static_cast<std::size_t>(std::countr_zero(ends)) + 1;
}

std::size_t LineFields::field_end_beyond(std::size_t begin) const {
    for (std::size_t word = begin / SCAN_CHUNK + 1; word < words_; ++word) {
        if (separators_[word] != 0)
            return word * SCAN_CHUNK + static_cast<std::size_t>(std::countr_zero(separators_[word]));
    }
    return event_.size();
}

bool LineFields::has_quote_beyond(std::size_t begin, std::size_t end) const {
    for (std::size_t word = begin / SCAN_CHUNK + 1; word * SCAN_CHUNK < end; ++word) {
        const std::size_t left = end - word * SCAN_CHUNK;
        const std::uint64_t bits =
            left < SCAN_CHUNK ? quotes_[word] & ((std::uint64_t{1} << left) - 1) : quotes_[word];
        if (bits != 0) return true;
    }
    return false;
}

char LineFields::first_quoted(std::size_t begin) const {
    for (std::size_t i = begin, end = field_end(begin); i < end; ++i) {
        if (event_[i] != '"') return event_[i];
    }
    return '\0';
}

}  // namespace brondal::sources::stats
