#include "sources/block_text.hpp"

#include <algorithm>

namespace brondal::sources {

namespace {

// Blocks grow with the text up to a fixed size, so a short text takes little and a long one wastes at
// most the end of its last block.
constexpr std::size_t FIRST_BLOCK_BYTES = std::size_t{4} << 10;
constexpr std::size_t LARGEST_BLOCK_BYTES = std::size_t{1} << 20;

}  // namespace

void BlockText::append(std::string_view piece) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < piece.size()) {
        const std::size_t block = std::clamp(size_, FIRST_BLOCK_BYTES, LARGEST_BLOCK_BYTES);
        blocks_.emplace_back().reserve(std::max(block, piece.size()));
    }
    blocks_.back() += piece;
    size_ += piece.size();
}

std::string BlockText::join() {
    std::string text;
    text.reserve(size_);
    for (std::string& block : blocks_) {
        text += block;
        std::string().swap(block);
    }
    blocks_.clear();
    size_ = 0;
    return text;
}

}  // namespace brondal::sources
