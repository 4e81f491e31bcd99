#pragma once

// The part of a text that a parse can see: the whole text, or a window that moves along a TextSource and
// forgets what the parse has passed, so that a large file never needs its whole text in memory. The
// window still knows the line and column of every place it shows.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "savedvars/text_source.hpp"

namespace brondal::savedvars {

struct TextPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

class TextWindow {
  public:
    // All of `text` at once, with nothing more to read.
    explicit TextWindow(std::string_view text);
    // The first pieces of `source`, which must outlive the window.
    explicit TextWindow(TextSource& source);
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    // Whether the text may go on beyond end(): false once the source has said it ended.
    bool has_more() const { return source_ != nullptr; }
    // Bytes of the text before begin().
    std::size_t forgotten() const { return forgotten_; }
    std::size_t text_size() const { return forgotten_ + static_cast<std::size_t>(end_ - begin_); }

    // Forgets the text before `keep` (or a few bytes less, so that no character is cut) and reads on,
    // at least as many bytes as are kept; false once the text has ended. Either way the kept text may
    // move, every place in it by the same distance.
    bool read_on(const char* keep);

    // 1-based; the column counts characters, an invalid UTF-8 sequence counting as one.
    TextPlace place(const char* at) const;

  private:
    void forget(const char* cut);

    TextSource* source_ = nullptr;
    const char* begin_;
    const char* end_;
    std::size_t forgotten_ = 0;
    // Line feeds before begin(), and the characters after the last of them.
    std::uint64_t forgotten_lines_ = 0;
    std::uint64_t forgotten_columns_ = 0;
};

}  // namespace brondal::savedvars
