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

void LineFields::reset(std::string_view event) {
    event_ = event;
    words_ = chunk_count(event);
    if (separators_.size() < words_) {
        separators_.resize(words_);
        quotes_.resize(words_);
        marked_.resize(words_);
    }
    utf8_ = true;
    std::size_t checked_to = 0;  // the end of the last character checked
    bool inside = false;         // the earlier chunk ended inside quotes
    std::uint64_t carried = 1;   // a field begins at the event's start
    for_each_chunk(event, [&](const Chunk& chunk, std::size_t word) {
        const std::uint64_t quotes = chunk.mask('"');
        // Commas inside quotes are those after an odd number of quotes, counting from the event's start.
        const std::uint64_t quoted_bytes = prefix_parity(quotes) ^ (inside ? ALL : 0);
        inside = quoted_bytes >> 63;
        const std::uint64_t separators = chunk.mask(',') & ~quoted_bytes;
        separators_[word] = separators;
        quotes_[word] = quotes;
        marked_[word] = (separators << 1 | carried) & (quotes | chunk.mask(markers_));
        carried = separators >> 63;
        // ASCII bytes are whole characters, so a character begins at each byte above 0x7F that the one
        // before does not cover.
        for (std::uint64_t bits = utf8_ ? chunk.non_ascii() : 0; bits != 0; bits &= bits - 1) {
            const std::size_t at = word * SCAN_CHUNK + static_cast<std::size_t>(std::countr_zero(bits));
            if (at < checked_to) continue;
            const Utf8Sequence sequence = next_utf8_sequence(event.substr(at));
            utf8_ = sequence.valid;
            if (!utf8_) break;
            checked_to = at + sequence.length;
        }
        return false;
    });
}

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
