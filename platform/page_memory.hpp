#pragma once

// Memory for large buffers in whole pages from the system. Nothing is filled in advance, so pages a
// reader never writes are never committed, and a block of several megabytes asks for huge pages where the
// system offers them, which makes its first touch many times cheaper than that of small pages. A block
// the system cannot give is std::bad_alloc.

#include <memory_resource>

namespace brondal::platform {

std::pmr::memory_resource& page_memory();

}  // namespace brondal::platform
