#include "platform/page_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "common/fatal.hpp"

namespace brondal::platform {

namespace {

std::uintptr_t page_bytes() {
    static const auto bytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

void* map(std::size_t bytes) {
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    return data;
}

// Unmaps the pages that hold the bytes. Unmapping a part of a mapping takes a new entry in the process's
// table of mappings, which the system refuses once the table is full: the pages are then still given back,
// though their addresses stay taken. Anything else is a block that page memory never gave.
void give_back(void* data, std::size_t bytes) {
    if (::munmap(data, bytes) == 0) return;
    if (errno != ENOMEM || ::madvise(data, bytes, MADV_DONTNEED) != 0) {
        fatal("page memory was asked to give back a block it never gave");
    }
}

class PageMemory final : public std::pmr::memory_resource {
  private:
    void* do_allocate(std::size_t bytes, std::size_t) override {
        // Whole pages are aligned beyond any type's needs.
        if (bytes < HUGE_PAGE_BYTES) return map(bytes);
        // Only whole aligned huge pages can be huge, and not every kernel aligns a large mapping: a block
        // mapped with one huge page's room to spare is trimmed to start on a huge-page boundary, so that
        // every whole huge page of it can be one. The system maps whole pages, so the trimmed tail starts
        // at the first page past the block. A refusal of the advice leaves small pages.
        auto* const mapped = static_cast<std::byte*>(map(bytes + HUGE_PAGE_BYTES));
        const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
        const std::size_t head = round_up(begin, HUGE_PAGE_BYTES) - begin;
        const std::size_t block_pages = round_up(bytes, page_bytes());
        std::byte* const data = mapped + head;
        if (head > 0) give_back(mapped, head);
        give_back(data + block_pages, HUGE_PAGE_BYTES - head);
        ::madvise(data, bytes, MADV_HUGEPAGE);
        return data;
    }
    void do_deallocate(void* data, std::size_t bytes, std::size_t) override { give_back(data, bytes); }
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
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = round_up(address, page_bytes());
    const std::uintptr_t end = (address + bytes) & ~(page_bytes() - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace brondal::platform
