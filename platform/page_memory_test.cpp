#include "platform/page_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace brondal::platform {
namespace {

constexpr std::size_t PAGE_BYTES = std::size_t{4} << 10;
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// The advice flags ("hg" for huge pages) of the mapping that holds all of the block; empty when no
// single mapping holds it.
std::string advice_of_mapping_holding(const void* block, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    std::ifstream maps("/proc/self/smaps");
    bool holds = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t first = 0;
        std::uintptr_t last = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> first >> dash >> last && dash == '-') {
            holds = first <= begin && begin + bytes <= last;
        } else if (holds && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return "";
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

}  // namespace
}  // namespace brondal::platform
