#pragma once

// A combat-log line taken apart: the line ends at a line feed, carriage returns at its end are dropped,
// the first two spaces part the timestamp from the event text, and the event splits into comma-separated
// fields. A double quote switches quoting on and off and belongs to no field; a comma inside quotes
// belongs to its field. One pass over the line's bytes, 64 to a word, finds the two spaces, then the line
// feed together with the event's commas, quotes and marker bytes, which it marks in bit masks, and checks
// UTF-8 where a byte is not ASCII. Fields are found by their beginning (byte position in the event), so a
// search can pass over most of them with a few bit operations and take only those it needs.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/stats/byte_scan.hpp"

namespace brondal::sources::stats {

// Where the line given to `LineFields::reset` ends.
enum class LineEnd {
    text,       // at the end of the text given
    line_feed,  // at the first line feed of the text given
};

class LineFields {
  public:
    // `markers`: the first characters of the fields that searches look for. The pass over the bytes takes
    // the form `widest_simd()` gives now.
    explicit LineFields(const ByteSet& markers) : markers_(markers), simd_(widest_simd()) {}

    // Takes apart the line at the start of `text`. Gives the line's length without its line feed; none when
    // it ends at a line feed and `text` holds none, and then nothing else is known of it.
    std::optional<std::size_t> reset(std::string_view text, LineEnd end);
    // Whether the line is well-formed UTF-8 and holds two spaces in a row: the fields below belong to the
    // event only then.
    bool has_event() const { return utf8_ && timestamp_.has_value(); }
    // The text before the two spaces.
    std::string_view timestamp() const { return *timestamp_; }

    // Calls visit(begin) with the beginning of each field, in order, that begins with a marker or with a
    // quote (which may hide one), until a call returns true.
    template <typename Visit>
    void for_each_marked(Visit visit) const {
        for (std::size_t word = 0; word < words_; ++word) {
            for (std::uint64_t begins = marked_[word]; begins != 0; begins &= begins - 1) {
                if (visit(word * SCAN_CHUNK + static_cast<std::size_t>(std::countr_zero(begins)))) return;
            }
        }
    }

    // For the field beginning at `begin` (from `for_each_marked` or `next_field`): the beginning of the next
    // field, none for the last one.
    std::optional<std::size_t> next_field(std::size_t begin) const {
        const std::size_t end = field_end(begin);
        if (end == event_.size()) return std::nullopt;
        return end + 1;
    }
    // The beginning of the `count`-th field (from 1) after the one beginning at `begin`, none when there are
    // fewer: the fields between are counted, not visited.
    std::optional<std::size_t> field_after(std::size_t begin, std::size_t count) const;
    // Its first character without quotes, '\0' when nothing is left: a cheap test before `field`.
    char first(std::size_t begin) const {
        if (begin == event_.size() || separator_at(begin)) return '\0';
        if (event_[begin] != '"') return event_[begin];
        // An opening quote: what follows belongs to the field up to the closing one.
        if (begin + 1 < event_.size() && event_[begin + 1] != '"') return event_[begin + 1];
        return first_quoted(begin);
    }
    // Its text without quotes, valid until the next call.
    std::string_view field(std::size_t begin) {
        const std::size_t end = field_end(begin);
        if (!has_quote(begin, end)) return event_.substr(begin, end - begin);
        return unquoted(begin, end);
    }

  private:
    bool separator_at(std::size_t position) const {
        return (separators_[position / SCAN_CHUNK] >> (position % SCAN_CHUNK)) & 1;
    }
    std::size_t field_end(std::size_t begin) const {
        const std::uint64_t ends = separators_[begin / SCAN_CHUNK] >> (begin % SCAN_CHUNK);
        if (ends != 0) return begin + static_cast<std::size_t>(std::countr_zero(ends));
        return field_end_beyond(begin);
    }
    std::size_t field_end_beyond(std::size_t begin) const;
    bool has_quote(std::size_t begin, std::size_t end) const {
        const std::size_t offset = begin % SCAN_CHUNK;
        const std::uint64_t bits = quotes_[begin / SCAN_CHUNK] >> offset;
        if (end - begin < SCAN_CHUNK - offset) return (bits & ((std::uint64_t{1} << (end - begin)) - 1)) != 0;
        return bits != 0 || has_quote_beyond(begin, end);
    }
    // Past the word of `begin`.
    bool has_quote_beyond(std::size_t begin, std::size_t end) const;
    char first_quoted(std::size_t begin) const;
    std::string_view unquoted(std::size_t begin, std::size_t end);
    struct Timestamp {
        std::optional<std::size_t> gap;        // where the first two spaces in a row begin
        std::optional<std::size_t> line_feed;  // where the line ends, when it ends before the two spaces
    };
    // `reset` with the vectors large enough, in the processor's widest instructions.
    template <Simd simd>
    std::optional<std::size_t> take_apart(std::string_view text, LineEnd end);
    std::optional<std::size_t> take_apart_avx2(std::string_view text, LineEnd end);
    // The passes of `take_apart`: the bytes up to the event, then those of the event, each taken once.
    // Their verdicts on UTF-8 go into `utf8_`.
    template <Simd simd>
    Timestamp find_timestamp(std::string_view text, LineEnd end);
    // The length of the line from `text`, the event's start, none when it ends at a line feed not in it.
    template <Simd simd>
    std::optional<std::size_t> scan_event(std::string_view text, LineEnd end);
    void grow_to(std::size_t words);

    ByteSet markers_;
    Simd simd_;
    std::string_view event_;
    std::optional<std::string_view> timestamp_;
    // Bit i of word k stands for byte 64 × k + i of the event: a comma outside quotes, a quote, a marked
    // field start. There is one word more than whole words fit, for a field that begins just past the last
    // byte. The vectors only grow: `words_` of them belong to the event.
    std::size_t words_ = 0;
    std::vector<std::uint64_t> separators_;
    std::vector<std::uint64_t> quotes_;
    std::vector<std::uint64_t> marked_;
    std::string unquoted_;
    bool utf8_ = true;
};

}  // namespace brondal::sources::stats
