#include "core/game/saved_variables_text.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/utf8.hpp"
#include "platform/page_memory.hpp"

namespace brondal::core {

Expected<SavedVariablesText, std::error_code> SavedVariablesText::open(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes,
                                                                       std::size_t piece_bytes) {
    auto file = TRY(platform::StreamedFile::open(path));
    const std::uint64_t size = file.size_at_open();
    if (size > max_bytes) return Unexpected(make_error_code(platform::FileError::TooLarge));
    return SavedVariablesText(std::move(file), size, max_bytes, piece_bytes);
}

void SavedVariablesText::grow(std::size_t capacity) {
    // Only a piece without an ASCII byte holds bytes back beyond a few; it grows by doubling.
    capacity = std::max(capacity, capacity_ * 2);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    // Each piece is read into it whole.
    platform::commit_pages(bytes.get(), capacity);
    if (filled_ > 0) std::memcpy(bytes.get(), bytes_.get(), filled_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

std::string_view SavedVariablesText::next_piece() {
    if (ended_) return {};
    // What was held back goes first.
    if (given_ > 0) std::memmove(bytes_.get(), bytes_.get() + given_, filled_ - given_);
    filled_ -= given_;
    given_ = 0;
    std::size_t cut = 0;
    while (cut == 0) {
        if (capacity_ < filled_ + piece_bytes_) grow(filled_ + piece_bytes_);
        const auto got = file_.read(std::span(bytes_.get() + filled_, piece_bytes_));
        if (!got) error_ = got.error();
        read_bytes_ += got ? *got : 0;
        if (read_bytes_ > max_bytes_) error_ = make_error_code(platform::FileError::TooLarge);
        if (error_) {
            ended_ = true;
            return {};
        }
        if (*got == 0) {
            ended_ = reached_end_ = true;
            cut = filled_;
            break;
        }
        filled_ += *got;
        // A cut right after an ASCII byte splits no sequence, valid or not, so each piece decodes as it
        // would within the whole file.
        for (cut = filled_; cut > 0 && static_cast<unsigned char>(bytes_[cut - 1]) >= 0x80; --cut) {
        }
    }
    given_ = cut;
    const std::string_view piece(bytes_.get(), cut);
    if (is_valid_utf8(piece)) return piece;
    decoded_ = to_utf8_lossy(piece);
    return decoded_;
}

}  // namespace brondal::core
