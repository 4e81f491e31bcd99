#include "core/game/saved_variables_text.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/utf8.hpp"
#include "platform/page_memory.hpp"

namespace brondal::core {

using platform::READ_BUFFER_ALIGNMENT;

Expected<SavedVariablesText, std::error_code> SavedVariablesText::open(const std::filesystem::path& path,
                                                                       std::uint64_t max_bytes,
                                                                       std::size_t piece_bytes) {
    auto file = TRY(platform::StreamedFile::open(path));
    const std::uint64_t size = file.size_at_open();
    if (size > max_bytes) return Unexpected(make_error_code(platform::FileError::TooLarge));
    return SavedVariablesText(std::move(file), size, max_bytes, piece_bytes);
}

void ReleasePages::operator()(char* data) const {
    platform::page_memory().deallocate(data, bytes);
}

void SavedVariablesText::grow(std::size_t capacity) {
    // Room for a piece and as much kept before it, at first; a longer run grows by doubling.
    capacity = std::max({capacity, capacity_ * 2, 2 * piece_bytes_});
    const bool first = block_ == nullptr;
    const std::size_t start = static_cast<std::size_t>(bytes_ - block_);
    // A file of more than one piece is read into a huge page: one fault, where each small page of the
    // buffer costs one.
    const std::size_t block_bytes =
        first && size_at_open_ > piece_bytes_ ? std::max(capacity, platform::HUGE_PAGE_BYTES) : capacity;
    std::unique_ptr<char[], ReleasePages> block(
        static_cast<char*>(platform::page_memory().allocate(block_bytes)), ReleasePages{block_bytes});
    if (filled_ > 0) std::memcpy(block.get() + start, bytes_, filled_);
    block_ = block.get();
    bytes_ = block_ + start;
    capacity_ = capacity;
    if (!first) {
        larger_block_ = std::move(block);
        return;
    }
    if (block_bytes > capacity) {
        spare_ = std::make_unique<std::pmr::monotonic_buffer_resource>(
            block_ + capacity, block_bytes - capacity, &platform::page_memory());
    }
    first_block_ = std::move(block);
}

std::size_t SavedVariablesText::decode(std::size_t begin, std::size_t end) {
    decoded_ = to_utf8_lossy(std::string_view(bytes_ + begin, end - begin));
    const std::size_t held = filled_ - end;
    const std::size_t decoded_end = begin + decoded_.size();
    if (room() < decoded_end + held) grow(start() + decoded_end + held);
    std::memmove(bytes_ + decoded_end, bytes_ + end, held);
    std::memcpy(bytes_ + begin, decoded_.data(), decoded_.size());
    filled_ = decoded_end + held;
    return decoded_end;
}

std::string_view SavedVariablesText::next_piece(std::size_t kept) {
    // What is kept of the text given last, and the bytes held back after it, go first, placed so that what
    // is read next starts on a line, where the system copies fastest.
    const std::size_t dropped = given_ - kept;
    const char* const text = bytes_ + dropped;
    filled_ -= dropped;
    if (block_ != nullptr && !ended_) {
        bytes_ = block_ + (READ_BUFFER_ALIGNMENT - filled_ % READ_BUFFER_ALIGNMENT) % READ_BUFFER_ALIGNMENT;
    }
    if (text != bytes_) std::memmove(bytes_, text, filled_);
    given_ = kept;
    if (ended_) return {bytes_, kept};
    const std::size_t wanted = std::max<std::size_t>(kept, 1);
    std::size_t cut = kept;
    while (cut - kept < wanted) {
        if (room() < filled_ + piece_bytes_) grow(start() + filled_ + piece_bytes_);
        // What the read is expected to fill is committed at once.
        const std::uint64_t unread = size_at_open_ - std::min(read_bytes_, size_at_open_);
        platform::commit_pages(bytes_ + filled_, std::min<std::uint64_t>(piece_bytes_, unread));
        const auto got = file_.read(std::span(bytes_ + filled_, piece_bytes_));
        if (!got) error_ = got.error();
        read_bytes_ += got ? *got : 0;
        if (read_bytes_ > max_bytes_) error_ = make_error_code(platform::FileError::TooLarge);
        if (error_) {
            ended_ = true;
            return {bytes_, kept};
        }
        if (*got == 0) {
            ended_ = reached_end_ = true;
            cut = filled_;
            break;
        }
        // A cut right after an ASCII byte splits no sequence, valid or not, so each piece decodes as it
        // would within the whole file. Only the bytes just read can hold a later one than the cut found.
        const std::size_t read_from = filled_;
        filled_ += *got;
        for (std::size_t end = filled_; end > read_from; --end) {
            if (static_cast<unsigned char>(bytes_[end - 1]) < 0x80) {
                cut = end;
                break;
            }
        }
    }
    given_ = is_valid_utf8(std::string_view(bytes_ + kept, cut - kept)) ? cut : decode(kept, cut);
    return {bytes_, given_};
}

}  // namespace brondal::core
