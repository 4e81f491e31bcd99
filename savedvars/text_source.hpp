#pragma once

// Where a parse that does not hold its whole text gets the text from, one piece after another.

#include <string_view>

namespace brondal::savedvars {

class TextSource {
  public:
    virtual ~TextSource() = default;

    // The next piece of the text, valid until the next call; empty once the text has ended.
    virtual std::string_view next_piece() = 0;
};

}  // namespace brondal::savedvars
