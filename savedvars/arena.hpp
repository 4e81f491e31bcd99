#pragma once

// Bump allocation for everything one parse makes: a file's values are freed all at once, and big
// chunks keep the allocator out of the parser's inner loop. The arena also keeps the parse's memory
// budget: its chunks and whatever else the parse grows are charged against it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace brondal::savedvars {

// Thrown when a parse would go beyond its memory budget; the parser turns it, like std::bad_alloc, into
// its "too large" error.
struct ParseMemoryExhausted {};

class Arena {
  public:
    // Chunks come from `chunks`, which must outlive the arena. The first is sized for about
    // `expected_bytes` of values; the next ones double.
    explicit Arena(std::size_t budget = std::numeric_limits<std::size_t>::max(),
                   std::pmr::memory_resource& chunks = *std::pmr::new_delete_resource(),
                   std::size_t expected_bytes = 0);
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // Uninitialised storage for `count` objects of an implicit-lifetime type.
    template <typename T>
    T* allocate_array(std::size_t count) {
        return static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    }

    void* allocate(std::size_t bytes, std::size_t alignment) {
        const auto address = reinterpret_cast<std::uintptr_t>(next_);
        const std::uintptr_t aligned = (address + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
        if (next_ != nullptr && bytes <= static_cast<std::size_t>(limit_ - next_) &&
            aligned - address <= static_cast<std::size_t>(limit_ - next_) - bytes) {
            next_ += aligned - address + bytes;
            return next_ - bytes;
        }
        return allocate_in_new_chunk(bytes, alignment);
    }

    // A copy of the text that lives as long as the arena.
    std::string_view copy(std::string_view text);

    // Counts memory held outside the arena against the budget; throws ParseMemoryExhausted beyond it.
    void charge(std::size_t bytes);
    // Never lowers it.
    void raise_budget(std::size_t budget) { budget_ = std::max(budget_, budget); }

  private:
    void* allocate_in_new_chunk(std::size_t bytes, std::size_t alignment);

    std::byte* next_ = nullptr;
    std::byte* limit_ = nullptr;
    std::size_t next_chunk_size_;
    std::size_t budget_;
    std::size_t charged_ = 0;
    std::pmr::memory_resource& memory_;
    struct Chunk {
        void* data;
        std::size_t size;
    };
    std::vector<Chunk> chunks_;
};

}  // namespace brondal::savedvars
