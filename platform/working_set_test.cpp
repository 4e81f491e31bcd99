/*
 * Checks trim_working_set on an 8 MiB file mapped privately twice: once read-only and once
 * writable, with one byte changed on each page. After the trim, the read-only mapping's resident
 * size must drop below 1 MiB. Reading it again must give the same checksum, and the writable
 * mapping's copied pages must keep their changed bytes.
 */
#include "platform/working_set.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/temp_folder.hpp"

namespace brondal::platform {
namespace {

// 8 MiB is 8192 KiB, enough to clear the 7000 KiB resident threshold checked before the trim.
constexpr std::size_t MAPPED_BYTES = std::size_t{8} << 20;

// Resident KiB of the mapping that starts at `start`, from /proc/self/smaps.
long resident_kib(const void* start) {
    std::ifstream smaps("/proc/self/smaps");
    std::ostringstream header;
    header << std::hex << reinterpret_cast<std::uintptr_t>(start) << '-';
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        const std::string first = line.substr(0, line.find(' '));
        // A mapping's header line has an address range as its first field, with no trailing colon.
        // Detail lines such as "Rss:" end in one. `inside` therefore tracks whether the current
        // header starts with "start-" in lowercase hex.
        if (first.back() != ':') inside = first.rfind(header.str(), 0) == 0;
        // The number follows "Rss:" after spaces; stol skips them and stops at " kB".
        if (inside && first == "Rss:") return std::stol(line.substr(4));
    }
    return -1;
}

struct Mapping {
    char* data;
    std::size_t size;
    ~Mapping() { ::munmap(data, size); }
};

Mapping map_file(const std::filesystem::path& path, int protection) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* data = ::mmap(nullptr, MAPPED_BYTES, protection, MAP_PRIVATE, fd, 0);
    ::close(fd);
    return {static_cast<char*>(data), MAPPED_BYTES};
}

unsigned long sum(const Mapping& mapping) {
    unsigned long total = 0;
    // Reading one byte every 64 touches every page, which faults each one in.
    for (std::size_t at = 0; at < mapping.size; at += 64)
        total += static_cast<unsigned char>(mapping.data[at]);
    return total;
}

std::string pattern() {
    std::string content(MAPPED_BYTES, '\0');
    for (std::size_t at = 0; at < content.size(); ++at)
        content[at] = static_cast<char>(at * 7 + at / 4096);
    return content;
}

TEST(WorkingSetTest, HandsBackTheFilePagesOnlyThisProcessMapsAndKeepsEveryByte) {
    testing::TempFolder folder;
    const std::string content = pattern();
    const auto path = folder.write("library.so", content);
    const Mapping read_only = map_file(path, PROT_READ);
    const Mapping changed = map_file(path, PROT_READ | PROT_WRITE);
    // This first pass makes the read-only mapping resident, so the check below can see it shrink.
    const unsigned long expected = sum(read_only);
    // One changed byte per 4096-byte page gives the writable private mapping its own copy of each
    // page.
    for (std::size_t at = 0; at < changed.size; at += 4096)
        changed.data[at] = static_cast<char>(~content[at]);
    const std::string changed_before(changed.data, changed.size);
    ASSERT_GT(resident_kib(read_only.data), 7000);

    trim_working_set();

    EXPECT_LT(resident_kib(read_only.data), 1024);
    // Read again from the file; the changed copy is the program's own and stays as it was.
    EXPECT_EQ(sum(read_only), expected);
    EXPECT_EQ(std::string(changed.data, changed.size), changed_before);
}

}  // namespace
}  // namespace brondal::platform
