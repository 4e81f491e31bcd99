#include "platform/page_memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brondal::platform {
namespace {

constexpr std::size_t PAGE_BYTES = std::size_t{4} << 10;
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

struct Mapping {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;  // one past the end
    std::string flags;        // the advice flags ("hg" for huge pages)
};

std::vector<Mapping> mappings() {
    std::vector<Mapping> found;
    std::ifstream maps("/proc/self/smaps");
    for (std::string line; std::getline(maps, line);) {
        Mapping mapping;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> mapping.first >> dash >> mapping.last && dash == '-') {
            found.push_back(mapping);
        } else if (!found.empty() && line.starts_with("VmFlags:")) {
            found.back().flags = line;
        }
    }
    return found;
}

// The advice flags of the mapping that holds all of the block; empty when no single mapping holds it.
std::string advice_of_mapping_holding(const void* block, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    for (const Mapping& mapping : mappings()) {
        if (mapping.first <= begin && begin + bytes <= mapping.last) return mapping.flags;
    }
    return "";
}

// How many of the bytes from `begin` the mappings hold.
std::size_t mapped_bytes_within(const std::vector<Mapping>& all, std::uintptr_t begin, std::size_t bytes) {
    std::size_t mapped = 0;
    for (const Mapping& mapping : all) {
        const std::uintptr_t first = std::max(mapping.first, begin);
        const std::uintptr_t last = std::min(mapping.last, begin + bytes);
        if (first < last) mapped += last - first;
    }
    return mapped;
}

TEST(PageMemory, ABlockOfHugePagesStartsOnAHugePageAndIsAdvisedWhole) {
    std::pmr::memory_resource& memory = page_memory();
    // A kernel without huge pages refuses the advice.
    const bool huge_pages = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
    const struct {
        std::size_t bytes;
        std::size_t alignment;
        bool huge;
    } cases[] = {
        {PAGE_BYTES, PAGE_BYTES, false},
        {HUGE_PAGE_BYTES - PAGE_BYTES, PAGE_BYTES, false},
        {HUGE_PAGE_BYTES, HUGE_PAGE_BYTES, true},
        {HUGE_PAGE_BYTES + PAGE_BYTES, HUGE_PAGE_BYTES, true},
        {3 * HUGE_PAGE_BYTES, HUGE_PAGE_BYTES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A small block before each keeps the next mapping from starting on a boundary by chance.
        void* before = memory.allocate(PAGE_BYTES);
        void* block = memory.allocate(c.bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u);
        // Every byte is the caller's, and the pages come zeroed.
        auto* bytes = static_cast<unsigned char*>(block);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[c.bytes - 1], 0);
        std::memset(block, 0xA5, c.bytes);
        const std::string advice = advice_of_mapping_holding(block, c.bytes);
        EXPECT_NE(advice, "");
        EXPECT_EQ(advice.find(" hg") != std::string::npos, c.huge && huge_pages) << advice;
        memory.deallocate(block, c.bytes);
        memory.deallocate(before, PAGE_BYTES);
    }
}

TEST(PageMemory, ABlockGivenBackLeavesNothingMapped) {
    std::pmr::memory_resource& memory = page_memory();
    // Sizes a few bytes past whole pages, small and huge: the block's last page and all the room mapped
    // to align a huge one must go.
    for (const std::size_t bytes :
         {PAGE_BYTES + 1, HUGE_PAGE_BYTES + 100, (std::size_t{3} << 20) + 101, 5 * HUGE_PAGE_BYTES - 1}) {
        SCOPED_TRACE(bytes);
        const std::vector<Mapping> before = mappings();
        auto* const block = static_cast<std::byte*>(memory.allocate(bytes));
        std::memset(block, 0xA5, bytes);
        memory.deallocate(block, bytes);
        // The room mapped to align the block lies within a huge page on either side of it.
        const auto around = reinterpret_cast<std::uintptr_t>(block) - HUGE_PAGE_BYTES;
        const std::size_t span = bytes + 2 * HUGE_PAGE_BYTES;
        EXPECT_EQ(mapped_bytes_within(mappings(), around, span), mapped_bytes_within(before, around, span));
    }
}

// Giving back a block from the middle of a mapping splits it in two, which takes one more entry in the
// process's table of mappings: with the table full, the pages must still go back.
TEST(PageMemory, ABlockIsEmptiedWhenTheTableOfMappingsIsFull) {
    // Filling a table that some systems let grow to billions of entries would take all memory first.
    std::size_t table_entries = 0;
    std::ifstream("/proc/sys/vm/max_map_count") >> table_entries;
    if (table_entries == 0 || table_entries > 1'000'000) GTEST_SKIP() << "table of " << table_entries;
    EXPECT_EXIT(
        {
            std::pmr::memory_resource& memory = page_memory();
            constexpr std::size_t BYTES = 4 * PAGE_BYTES;
            // The system places each new mapping right below the last, and joins neighbours alike; another
            // thread's mapping (a sanitizer's own) may come between, and the next three are then taken.
            std::byte* block = nullptr;
            for (int attempt = 0; block == nullptr; ++attempt) {
                auto* const above = static_cast<std::byte*>(memory.allocate(BYTES));
                auto* const middle = static_cast<std::byte*>(memory.allocate(BYTES));
                auto* const below = static_cast<std::byte*>(memory.allocate(BYTES));
                if (middle + BYTES == above && below + BYTES == middle) block = middle;
                if (block == nullptr && attempt == 100) {
                    std::fputs("the blocks are not one mapping", stderr);
                    std::_Exit(2);
                }
            }
            std::memset(block, 0xA5, BYTES);
            // Neighbours of different protection stay apart, one entry each, until none is left.
            for (int i = 0;; ++i) {
                const int protection = i % 2 == 0 ? PROT_READ : PROT_READ | PROT_WRITE;
                if (::mmap(nullptr, PAGE_BYTES, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
                    break;
            }
            memory.deallocate(block, BYTES);
            // Still mapped, but emptied: the pages read as fresh ones.
            std::_Exit(block[0] == std::byte{0} && block[BYTES - 1] == std::byte{0} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brondal::platform
