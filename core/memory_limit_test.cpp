// Files whose data needs more memory than the machine gives, read and compared in a child process whose
// address space is limited (as prlimit does): each ends with its file's "too large" error, never with the
// program.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/read_saved_variables.hpp"
#include "platform/testing/temp_folder.hpp"
#include "savedvars/parser.hpp"
#include "sources/source.hpp"
#include "sources/stats/stats_source.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRONDAL_SANITIZED 1
#endif

namespace brondal::core {
namespace {

// Address-space limits cannot be set under the sanitizers, which reserve terabytes of shadow memory.
#ifndef BRONDAL_SANITIZED

constexpr std::size_t MIB = std::size_t{1} << 20;

std::size_t address_space_in_use() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child whose address space may grow by `room` bytes (none: no limit); gives the text
// the body gives, or what ended the child.
std::string in_child(std::size_t room, const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (room > 0) {
            // Free heap space of earlier tests would count as room.
            ::malloc_trim(0);
            const rlimit limit{address_space_in_use() + room, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        }
        const std::string text = body();
        const bool written =
            ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
    return text;
}

std::string read_error_of(const std::filesystem::path& path) {
    const auto read = read_saved_variables_file(path, [](std::chrono::milliseconds) {});
    return read ? "<read>" : read.error().to_text();
}

// A file the reader takes whose parse would need over ten times its size.
std::filesystem::path write_empty_tables(const brondal::testing::TempFolder& temp, std::size_t bytes) {
    std::string text = "T = {";
    while (text.size() < bytes)
        text += "{},";
    return temp.write("Tables.lua", text + "}");
}

TEST(MemoryLimit, AFileTooLargeToParseIsRefusedAtItsBudgetOrAtTheLimit) {
    brondal::testing::TempFolder temp;
    const auto path = write_empty_tables(temp, 16 * MIB);
    const std::string refused = "Couldn't read the file: " + std::string(savedvars::PARSE_TOO_LARGE);
    const struct {
        const char* name;
        std::size_t room;
    } cases[] = {
        {"stopped by the budget", 0},
        {"memory runs out before the budget", 16 * MIB + 24 * MIB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_child(c.room, [&] { return read_error_of(path); }), refused);
    }
}

// The room that a comparison through one JSON document of the whole table ran out of; a source that does
// run out is refused by compare_within_memory (sources/source_test.cpp).
TEST(MemoryLimit, AStatsCompareFitsTheRoomThatTheWholeDocumentRanOutOf) {
    brondal::testing::TempFolder temp;
    std::string text =
        "BrondalStatsCharDB = { schema = 2, character = { guid = \"Player-1-0A\", firstName = \"Ana\", "
        "realm = \"R\", game = \"retail\" }, sessions = {";
    while (text.size() < 4 * MIB)
        text += "{start = 1700000000, stop = 1700003600},";
    const auto path = temp.write("Stats.lua", text + "} }");
    const auto compare = [&] {
        const auto read = read_saved_variables_file(path, [](std::chrono::milliseconds) {});
        if (!read) return read.error().to_text();
        const auto statuses = sources::compare_within_memory(sources::StatsSource(), *read, nullptr);
        return statuses ? std::string("<compared>") : statuses.error();
    };
    EXPECT_EQ(in_child(0, compare), "<compared>");
    // The room holds the memory reserve.
    EXPECT_EQ(in_child(64 * MIB + 4 * MIB + 20 * MIB, compare), "<compared>");
}

#endif

}  // namespace
}  // namespace brondal::core
