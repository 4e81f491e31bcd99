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

// A text given in pieces of one size.
class PieceSource final : public TextSource {
  public:
    PieceSource(std::string_view text, std::size_t piece_size)
        : rest_(text), piece_size_(piece_size), size_(text.size()) {}
    std::string_view next_piece() override {
        const std::string_view piece = rest_.substr(0, std::min(piece_size_, rest_.size()));
        rest_.remove_prefix(piece.size());
        return piece;
    }
    // So that the budget is the whole parse's from the start.
    std::size_t expected_size() const override { return size_; }

  private:
    std::string_view rest_;
    std::size_t piece_size_;
    std::size_t size_;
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
