#pragma once

// Reads the game's combat logs line by line and collects time-stamped positions of tracked characters.
// Memory stays fixed however large a file is: the file is read through a small buffer, and only the
// points found are kept.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "sources/stats/log_fields.hpp"
#include "sources/stats/log_line_fields.hpp"

namespace brondal::sources::stats {

// Lines longer than this are passed over: no line of the game's logs comes near it, and it keeps memory
// fixed on a file that is not a log.
inline constexpr std::size_t MAX_LOG_LINE_BYTES = 64 * 1024;
inline constexpr std::size_t LOG_READ_BUFFER_BYTES = 8 * 1024;
// So a line that lies whole in the buffer is never too long.
static_assert(LOG_READ_BUFFER_BYTES <= MAX_LOG_LINE_BYTES);
// The file is read ahead by this much beneath that buffer: a system call for every 8 KiB took more time
// than reading the lines in them.
inline constexpr std::size_t LOG_READ_AHEAD_BYTES = 256 * 1024;

struct PathPoint {
    std::int64_t time = 0;
    std::int64_t instance = 0;
    double pos1 = 0;
    double pos2 = 0;

    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

// GUID to its points, ordered by time and thinned; every tracked GUID has an entry.
using PointLists = std::map<std::string, std::vector<PathPoint>, std::less<>>;

// An empty list for each tracked GUID (a GUID given twice has one entry).
PointLists new_point_lists(std::span<const std::string> guids);

// The line rules without the files: give it the lines of one file after another.
class CombatLogScanner {
  public:
    explicit CombatLogScanner(std::span<const std::string> guids);

    // A new file: no instance is known until one of its lines names one.
    void start_file();
    // One line, its line feed removed; lines longer than MAX_LOG_LINE_BYTES are passed over.
    void read_line(std::string_view line);
    // The line at the start of `text`, which ends at its first line feed: gives the line's length, none
    // when `text` holds no line feed (and nothing was read).
    std::optional<std::size_t> read_line_in(std::string_view text);
    // Sorted by time (reading order among equal times) and thinned.
    PointLists finish() &&;

  private:
    struct Tracked {
        std::string guid;
        std::vector<PathPoint> points;
    };

    // Fields up to W + 18 must exist for a candidate at W, though only W + 14 to W + 16 are read.
    static constexpr std::size_t CANDIDATE_SPAN = 18;
    static constexpr std::size_t FIRST_READ = 14;
    // The tracked GUID that field W of the rules names, and where fields W + 14 to W + 16 begin: the second
    // coordinate, the first one and the zero.
    struct Candidate {
        std::size_t tracked;
        std::size_t pos2;
        std::size_t pos1;
        std::size_t zero;
    };

    void read_event();
    void remember_instance();
    std::optional<std::size_t> find_tracked(std::string_view field) const;
    std::optional<Candidate> find_candidate();
    void take_point(const Candidate& candidate, std::string_view timestamp);

    std::vector<Tracked> tracked_;
    std::vector<std::uint64_t> keys_;  // of each tracked GUID, for `find_tracked`
    // The first characters of the tracked GUIDs, to pass over most fields without comparing them.
    std::bitset<256> first_chars_;
    std::optional<std::int64_t> instance_;
    LineFields fields_;
    LogTimestamps timestamps_;
};

// A combat log opened for reading line by line.
class LogFile {
  public:
    // None when the path cannot be opened as a regular file.
    static std::optional<LogFile> open(const std::filesystem::path& path);

    // The next line without its line feed (the last line needs none); none at the end of the file or
    // after a read error. The text stays valid until the next call.
    std::optional<std::string_view> read_log_line();
    // What of the buffer `read_log_line` has not given yet, and the way to pass over a part of it read
    // elsewhere.
    std::string_view buffered() const;
    void consume(std::size_t count);

  private:
    explicit LogFile(platform::StreamedFile file);
    bool fill();

    platform::StreamedFile file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool finished_ = false;
    bool failed_ = false;
    // A line that crosses the end of the buffer is gathered here.
    std::string long_line_;
};

// The points of the tracked GUIDs in the given files, read in order; files that cannot be opened are
// skipped and a read error ends only that file.
PointLists read_combat_logs(std::span<const std::filesystem::path> paths, std::span<const std::string> guids);

}  // namespace brondal::sources::stats
