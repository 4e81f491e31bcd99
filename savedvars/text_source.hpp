#pragma once

// Where a parse that does not hold its whole text gets the text from, one piece after another.

#include <cstddef>
#include <memory_resource>
#include <string_view>

namespace brondal::savedvars {

class TextSource {
  public:
    virtual ~TextSource() = default;

    // The last `kept` bytes of the run given last (at most all of it), then the text that follows: at
    // least as much of it as is kept, and at least one byte, unless the text ends first. One run in the
    // source's own memory, valid until the next call, so that the text is never copied to join a piece
    // to what came before it. Only the kept bytes once the text has ended.
    virtual std::string_view next_piece(std::size_t kept) = 0;
    // About how long the whole text will be, for sizing memory, as far as is known by now; 0 when
    // nothing is.
    virtual std::size_t expected_size() const { return 0; }
    // Memory that the source has committed and does not use, lent for what the parse needs only while it
    // runs; it lasts as long as the source. None when the source has none to spare.
    virtual std::pmr::memory_resource* spare_memory() { return nullptr; }
};

}  // namespace brondal::savedvars
