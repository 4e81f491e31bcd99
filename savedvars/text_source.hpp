#pragma once

// Where a parse that does not hold its whole text gets the text from, one piece after another.

#include <cstddef>
#include <string_view>

namespace brondal::savedvars {

class TextSource {
  public:
    virtual ~TextSource() = default;

    // The next piece of the text, valid until the next call; empty once the text has ended.
    virtual std::string_view next_piece() = 0;
    // About how long the whole text will be, for sizing memory, as far as is known by now; 0 when
    // nothing is.
    virtual std::size_t expected_size() const { return 0; }
};

}  // namespace brondal::savedvars
