/*
 * Allocates PageBuffer memory: on Linux as an anonymous private mapping with huge pages advised
 * for its aligned middle, elsewhere with a nothrow array new; a zero size gives an empty buffer
 * without asking the system.
 */
#include "common/page_buffer.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace brondal {

namespace {

#if defined(__linux__)
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
#endif

}  // namespace

#if defined(__linux__)

std::optional<PageBuffer> PageBuffer::allocate(std::size_t bytes) {
    // An empty buffer keeps null data, so the destructor has nothing to release.
    if (bytes == 0) return PageBuffer();
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return std::nullopt;
    if (bytes >= HUGE_PAGE_BYTES) {
        // Only the huge-page-aligned middle can be backed by huge pages; a refusal leaves small pages.
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        // Rounds the start up and the end down to 2 MiB bounds: begin 0x1ff000 with 5 MiB ends at
        // 0x6ff000, giving first 0x200000, last 0x600000, a 4 MiB range.
        const std::uintptr_t first = (begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
        const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE_BYTES - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return PageBuffer(static_cast<char*>(data), bytes);
}

PageBuffer::~PageBuffer() {
    // Default and moved-from buffers hold null and are not unmapped.
    if (data_ != nullptr) ::munmap(data_, size_);
}

#else

std::optional<PageBuffer> PageBuffer::allocate(std::size_t bytes) {
    if (bytes == 0) return PageBuffer();
    char* data = new (std::nothrow) char[bytes];
    if (data == nullptr) return std::nullopt;
    return PageBuffer(data, bytes);
}

PageBuffer::~PageBuffer() {
    delete[] data_;
}

#endif

}  // namespace brondal
