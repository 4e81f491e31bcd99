#pragma once

// Large buffers taken from the system in whole pages. Their bytes start undefined and are never filled
// in advance, so memory a reader never writes is never committed; a buffer of several megabytes asks for
// huge pages where the system offers them, which makes its first touch many times cheaper than 4 KiB
// page faults.

#include <cstddef>
#include <optional>
#include <utility>

namespace brondal {

class PageBuffer {
  public:
    PageBuffer() = default;
    PageBuffer(PageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~PageBuffer();

    // None when the system has no memory for it.
    static std::optional<PageBuffer> allocate(std::size_t bytes);

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    PageBuffer(char* data, std::size_t size) : data_(data), size_(size) {}

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace brondal
