#pragma once

// The comma-separated fields of a combat-log event text. A double quote switches quoting on and off and
// belongs to no field; a comma inside quotes belongs to its field. The text is split only as far as the
// fields asked for, and a field that held quotes is copied without them only when it is first read: most
// lines are decided by their first few fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brondal::sources::stats {

class LineFields {
  public:
    // The event must be shorter than 4 GiB.
    void reset(std::string_view event);

    // True when the event has a field at `index`; splits as far as needed to know.
    bool has(std::size_t index) {
        while (spans_.size() <= index && !done_)
            split_block();
        return spans_.size() > index;
    }
    // The field at `index`, which `has` has confirmed; valid until the next reset.
    std::string_view operator[](std::size_t index);
    // The field's first character, '\0' for an empty field: a cheap test before a quoted field is copied.
    char first(std::size_t index) const {
        const auto& span = spans_[index];
        if (!span.quoted) return span.begin == span.end ? '\0' : event_[span.begin];
        return first_quoted(span);
    }

  private:
    struct Span {
        std::uint32_t begin;
        std::uint32_t end;
        bool quoted;    // the raw text holds quotes, so the field is a copy without them
        bool unquoted;  // the copy has been made: begin and end then point into `copies_`
    };

    void split_block();
    void add(std::size_t end, bool quoted);
    char first_quoted(const Span& span) const;

    std::string_view event_;
    std::vector<Span> spans_;
    std::string copies_;
    // Where splitting stands: the next block, the start of the open field, whether it has a quote in an
    // earlier block, and whether that block ended inside quotes.
    std::size_t next_ = 0;
    std::size_t start_ = 0;
    bool quoted_ = false;
    bool inside_ = false;
    bool done_ = false;
};

}  // namespace brondal::sources::stats
