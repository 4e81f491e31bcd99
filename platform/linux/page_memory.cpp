#include "platform/page_memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace brondal::platform {

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

class PageMemory final : public std::pmr::memory_resource {
  private:
    void* do_allocate(std::size_t bytes, std::size_t) override {
        // Whole pages are aligned beyond any type's needs.
        void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) throw std::bad_alloc();
        if (bytes >= HUGE_PAGE_BYTES) {
            // Only the huge-page-aligned middle can have huge pages; a refusal leaves small ones.
            const auto begin = reinterpret_cast<std::uintptr_t>(data);
            const std::uintptr_t first = (begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
            const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE_BYTES - 1);
            if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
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

}  // namespace brondal::platform
