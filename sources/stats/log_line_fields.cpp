#include "sources/stats/log_line_fields.hpp"

#include <algorithm>

#include "sources/stats/byte_scan.hpp"

namespace brondal::sources::stats {

namespace {

// Bit i is set when an odd number of the block's quotes stand at or before byte i.
std::uint32_t prefix_parity(std::uint32_t quotes) {
    quotes ^= quotes << 1;
    quotes ^= quotes << 2;
    quotes ^= quotes << 4;
    quotes ^= quotes << 8;
    return quotes & 0xFFFF;
}

}  // namespace

void LineFields::reset(std::string_view event) {
    event_ = event;
    spans_.clear();
    copies_.clear();
    // Copies never exceed the event's length, so views into `copies_` survive later copies.
    copies_.reserve(event.size());
    spans_.reserve(event.size() + 1);
    next_ = start_ = 0;
    quoted_ = inside_ = done_ = false;
}

void LineFields::split_block() {
    if (next_ >= event_.size()) {
        add(event_.size(), quoted_);
        done_ = true;
        return;
    }
    const std::size_t base = next_;
    const std::size_t count = std::min(SCAN_BLOCK, event_.size() - base);
    next_ += count;
    const std::uint32_t commas = match_mask(event_.data() + base, count, ',', ',');
    const std::uint32_t all_quotes = match_mask(event_.data() + base, count, '"', '"');
    // Commas inside quotes are those after an odd number of quotes, counting from the line's start.
    const std::uint32_t inside = prefix_parity(all_quotes) ^ (inside_ ? 0xFFFF : 0);
    inside_ = (inside >> (SCAN_BLOCK - 1)) & 1;
    std::uint32_t quotes = all_quotes;
    for (std::uint32_t ends = commas & ~inside; ends != 0; ends &= ends - 1) {
        const int bit = __builtin_ctz(ends);
        const std::uint32_t before = (1u << bit) - 1;
        spans_.push_back({static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(base + bit),
                          quoted_ || (quotes & before) != 0, false});
        start_ = base + static_cast<std::size_t>(bit) + 1;
        quotes &= ~before;
        quoted_ = false;
    }
    quoted_ = quoted_ || quotes != 0;
}

std::string_view LineFields::operator[](std::size_t index) {
    auto& span = spans_[index];
    if (!span.quoted) return event_.substr(span.begin, span.end - span.begin);
    if (!span.unquoted) {
        const auto begin = copies_.size();
        for (const char c : event_.substr(span.begin, span.end - span.begin)) {
            if (c != '"') copies_.push_back(c);
        }
        span = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(copies_.size()), true, true};
    }
    return std::string_view(copies_).substr(span.begin, span.end - span.begin);
}

char LineFields::first_quoted(const Span& span) const {
    if (span.unquoted) return span.begin == span.end ? '\0' : copies_[span.begin];
    for (std::size_t i = span.begin; i < span.end; ++i) {
        if (event_[i] != '"') return event_[i];
    }
    return '\0';
}

void LineFields::add(std::size_t end, bool quoted) {
    spans_.push_back({static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(end), quoted, false});
}

}  // namespace brondal::sources::stats
