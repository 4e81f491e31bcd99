#include "savedvars/text_window.hpp"

#include <algorithm>
#include <cstring>

#include "common/utf8.hpp"
#include "savedvars/characters.hpp"

namespace brondal::savedvars {

TextWindow::TextWindow(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()) {}

TextWindow::TextWindow(TextSource& source) : source_(&source), begin_(nullptr), end_(nullptr) {
    read_on(begin_);
}

bool TextWindow::read_on(const char* keep) {
    if (source_ == nullptr) return false;
    std::string_view piece = source_->next_piece();
    if (piece.empty()) {
        source_ = nullptr;
        return false;
    }
    // An ASCII byte ends every character, so a cut right after one splits none, and the columns of the
    // forgotten text add up.
    const char* cut = keep;
    while (cut > begin_ && static_cast<unsigned char>(cut[-1]) >= 0x80)
        --cut;
    forget(cut);
    // Reading on by at least what is kept makes a token that needs many windows cost linear time.
    const auto kept = static_cast<std::size_t>(end_ - begin_);
    std::size_t appended = 0;
    while (true) {
        append(piece);
        appended += piece.size();
        if (appended >= kept) break;
        piece = source_->next_piece();
        if (piece.empty()) {
            source_ = nullptr;
            break;
        }
    }
    return true;
}

void TextWindow::forget(const char* cut) {
    const std::string_view gone(begin_, static_cast<std::size_t>(cut - begin_));
    const std::size_t last_line_feed = gone.rfind('\n');
    if (last_line_feed == std::string_view::npos) {
        forgotten_columns_ += count_utf8_lossy_characters(gone);
    } else {
        forgotten_lines_ += count_line_feeds(gone);
        forgotten_columns_ = count_utf8_lossy_characters(gone.substr(last_line_feed + 1));
    }
    forgotten_ += gone.size();
    begin_ = cut;
}

void TextWindow::append(std::string_view piece) {
    const auto kept = static_cast<std::size_t>(end_ - begin_);
    if (kept + piece.size() > capacity_) {
        // Room for as much again from the start: the tail that reading on keeps is then never moved to a
        // second buffer, unless one token is longer than a piece.
        const std::size_t capacity = std::max(2 * (kept + piece.size()), capacity_ * 2);
        auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
        if (kept > 0) std::memcpy(buffer.get(), begin_, kept);
        buffer_ = std::move(buffer);
        capacity_ = capacity;
    } else if (kept > 0 && begin_ != buffer_.get()) {
        std::memmove(buffer_.get(), begin_, kept);
    }
    std::memcpy(buffer_.get() + kept, piece.data(), piece.size());
    begin_ = buffer_.get();
    end_ = begin_ + kept + piece.size();
}

TextPlace TextWindow::place(const char* at) const {
    const std::string_view before(begin_, static_cast<std::size_t>(at - begin_));
    const std::size_t last_line_feed = before.rfind('\n');
    TextPlace place;
    place.line = 1 + forgotten_lines_ + count_line_feeds(before);
    place.column = 1 + (last_line_feed == std::string_view::npos
                            ? forgotten_columns_ + count_utf8_lossy_characters(before)
                            : count_utf8_lossy_characters(before.substr(last_line_feed + 1)));
    return place;
}

}  // namespace brondal::savedvars
