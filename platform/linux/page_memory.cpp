#include "platform/page_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace brondal::platform {

namespace {

void* map(std::size_t bytes) {
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    return data;
}

class PageMemory final : public std::pmr::memory_resource {
  private:
    void* do_allocate(std::size_t bytes, std::size_t) override {
        // Whole pages are aligned beyond any type's needs.
        if (bytes < HUGE_PAGE_BYTES) return map(bytes);
        // Only whole aligned huge pages can be huge, and not every kernel aligns a large mapping: a block
        // mapped with one huge page's room to spare is trimmed to start on a huge-page boundary, so that
        // every whole huge page of it can be one. A refusal of the advice leaves small pages.
        auto* const mapped = static_cast<std::byte*>(map(bytes + HUGE_PAGE_BYTES));
        const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
        const std::size_t head = ((begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1)) - begin;
        std::byte* const data = mapped + head;
        if (head > 0) ::munmap(mapped, head);
        ::munmap(data + bytes, HUGE_PAGE_BYTES - head);
        ::madvise(data, bytes, MADV_HUGEPAGE);
        return data;
    }
    void do_deallocate(void* data, std::size_t bytes, std::size_t) override { ::munmap(data, bytes); }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace

std::pmr::memory_resource& page_memory() {
    static PageMemory memory;
    return memory;
}

void commit_pages(void* data, std::size_t bytes) {
    static const auto page_bytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (address + page_bytes - 1) & ~(page_bytes - 1);
    const std::uintptr_t end = (address + bytes) & ~(page_bytes - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace brondal::platform
