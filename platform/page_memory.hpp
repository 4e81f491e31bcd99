#pragma once

// Memory for large buffers in whole pages from the system. Nothing is filled in advance, so pages a
// reader never writes are never committed, and a block of several megabytes asks for huge pages where the
// system offers them, which makes its first touch many times cheaper than that of small pages. A block
// the system cannot give is std::bad_alloc.

#include <cstddef>
#include <memory_resource>

namespace brondal::platform {

std::pmr::memory_resource& page_memory();
// The size of a huge page, where the system has them: a block of page memory at least this large has its
// aligned whole ones in huge pages.
inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// Commits the whole pages within `bytes` from `data` at once, for a buffer about to be written whole: one
// call costs far less than a fault at each page's first write. Where the system cannot, each page still
// faults as it is first written.
void commit_pages(void* data, std::size_t bytes);

}  // namespace brondal::platform
