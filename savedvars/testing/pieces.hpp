#pragma once

// For the tests and the fuzzer: a text handed to the parser in pieces, and a parse's outcome as one text
// to compare with the whole parse's.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "savedvars/parser.hpp"
#include "savedvars/text_source.hpp"

namespace brondal::savedvars::test_support {

// A text given in whole pieces of one size, as many as it takes to read on by what is kept. Each run is
// a fresh copy that replaces the one before it, so that a reader that still points into an earlier run
// reads what is no longer there.
class PieceSource final : public TextSource {
  public:
    PieceSource(std::string_view text, std::size_t piece_size)
        : rest_(text), piece_size_(piece_size), size_(text.size()) {}
    std::string_view next_piece(std::size_t kept) override {
        const std::size_t pieces = std::max<std::size_t>(1, (kept + piece_size_ - 1) / piece_size_);
        const std::size_t given = std::min(pieces * piece_size_, rest_.size());
        std::string run(rest_.data() - kept, kept + given);
        rest_.remove_prefix(given);
        run_.swap(run);
        return run_;
    }
    // So that the budget is the whole parse's from the start.
    std::size_t expected_size() const override { return size_; }

  private:
    std::string_view rest_;
    std::size_t piece_size_;
    std::size_t size_;
    std::string run_;
};

// A parse's outcome as one text: the size of its text and the JSON of each global, or the error.
inline std::string outcome_of(const Expected<SavedVariables, ParseError>& parsed) {
    if (!parsed) return parsed.error().to_text() + (parsed.error().too_large ? " (too large)" : "");
    std::string out = std::to_string(parsed->text_bytes()) + " bytes:";
    for (const SavedVariables::Global& global : parsed->globals()) {
        out += " " + std::string(global.name) + "=" + global.value.to_json().dump();
    }
    return out;
}

}  // namespace brondal::savedvars::test_support
