#include "savedvars/arena.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brondal::savedvars {

namespace {

// Chunks double up to this size, so a big file needs few of them and a small one stays small.
constexpr std::size_t MIN_CHUNK_SIZE = std::size_t{1} << 16;
constexpr std::size_t MAX_CHUNK_SIZE = std::size_t{1} << 26;

}  // namespace

Arena::Arena(std::size_t budget, std::pmr::memory_resource& chunks, std::size_t expected_bytes)
    // One large first chunk spares a big file the page faults of many small ones.
    : next_chunk_size_(std::bit_ceil(std::clamp(expected_bytes, MIN_CHUNK_SIZE, MAX_CHUNK_SIZE))),
      budget_(budget),
      memory_(chunks) {}

void Arena::charge(std::size_t bytes) {
    if (bytes > budget_ - charged_) throw ParseMemoryExhausted{};
    charged_ += bytes;
}

Arena::~Arena() {
    for (const Chunk& chunk : chunks_)
        memory_.deallocate(chunk.data, chunk.size);
}

void* Arena::allocate_in_new_chunk(std::size_t bytes, std::size_t alignment) {
    const std::size_t size = std::max(next_chunk_size_, bytes + alignment);
    charge(size);
    chunks_.reserve(chunks_.size() + 1);
    // Uninitialised on purpose: pages the parse never writes are never touched.
    void* chunk = memory_.allocate(size);
    next_chunk_size_ = std::min(next_chunk_size_ * 2, MAX_CHUNK_SIZE);
    chunks_.push_back({chunk, size});
    next_ = static_cast<std::byte*>(chunk);
    limit_ = next_ + size;
    return allocate(bytes, alignment);
}

std::string_view Arena::copy(std::string_view text) {
    if (text.empty()) return {};
    char* data = allocate_array<char>(text.size());
    std::memcpy(data, text.data(), text.size());
    return {data, text.size()};
}

}  // namespace brondal::savedvars
