#include "platform/working_set.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

namespace brondal::platform {
namespace {

// Only privately mapped files: pages shared with other processes (memory shared with the web process,
// the X server's image buffers) are not this program's to hand back.
bool is_private_file_mapping(const char* permissions, unsigned long inode) {
    return inode != 0 && permissions[3] == 'p';
}

}  // namespace

void trim_working_set() {
    ::malloc_trim(0);
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char permissions[5] = {};
        unsigned long inode = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %lu", &start, &end, permissions, &inode) != 4) continue;
        if (!is_private_file_mapping(permissions, inode)) continue;
        // A clean page is dropped and read again from its file; a page the program changed stays (or
        // goes to swap). A kernel without MADV_PAGEOUT refuses it, and nothing is lost.
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
    }
    std::fclose(maps);
}

}  // namespace brondal::platform
