#include "savedvars/text_window.hpp"

#include "common/utf8.hpp"
#include "savedvars/characters.hpp"

namespace brondal::savedvars {

TextWindow::TextWindow(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()) {}

TextWindow::TextWindow(TextSource& source) : source_(&source), begin_(nullptr), end_(nullptr) {
    read_on(begin_);
}

bool TextWindow::read_on(const char* keep) {
    if (source_ == nullptr) return false;
    // An ASCII byte ends every character, so a cut right after one splits none, and the columns of the
    // forgotten text add up.
    const char* cut = keep;
    while (cut > begin_ && static_cast<unsigned char>(cut[-1]) >= 0x80)
        --cut;
    forget(cut);
    // The source reads on by at least what is kept, which makes a token that needs many windows cost
    // linear time.
    const auto kept = static_cast<std::size_t>(end_ - begin_);
    const std::string_view run = source_->next_piece(kept);
    begin_ = run.data();
    end_ = run.data() + run.size();
    if (run.size() > kept) return true;
    source_ = nullptr;
    return false;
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
