// Feeds arbitrary text through the combat-log line rules, one line per line feed, with two tracked
// characters; the first byte splits the input into two files. Each line's pass must find its line feed,
// and find an event exactly when the line is UTF-8 and holds two spaces in a row; the baseline pass and
// the processor's widest must find the same fields. The same text is also
// read back from a file through the log reader, whose lines must be the split lines less the overlong
// ones, however the lines fall across its buffer, and whose points must be those of the split lines.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "sources/stats/combat_log.hpp"
#include "sources/stats/log_fields.hpp"

namespace {

// One file for the whole run, removed at exit.
struct LogPath {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("combat_log_fuzz." + std::to_string(std::random_device{}()) + ".txt");
    ~LogPath() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& log_path() {
    static const LogPath log;
    return log.path;
}

using brondal::sources::stats::PathPoint;
using brondal::sources::stats::PointLists;

// Equal, with a coordinate that is not a number equal to another such.
bool same_points(const PointLists& a, const PointLists& b) {
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    const auto same_point = [&](const PathPoint& p, const PathPoint& q) {
        return p.time == q.time && p.instance == q.instance && same(p.pos1, q.pos1) && same(p.pos2, q.pos2);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
        return x.first == y.first &&
               std::equal(x.second.begin(), x.second.end(), y.second.begin(), y.second.end(), same_point);
    });
}

void check_file_reader(std::string_view text, const std::vector<std::string_view>& lines,
                       const std::vector<std::string>& guids, const PointLists& points) {
    std::ofstream(log_path(), std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    auto file = brondal::sources::stats::LogFile::open(log_path());
    if (!file) std::abort();
    std::size_t next = 0;
    while (const auto line = file->read_log_line()) {
        while (next < lines.size() && lines[next].size() > brondal::sources::stats::MAX_LOG_LINE_BYTES)
            ++next;
        if (next == lines.size() || *line != lines[next]) std::abort();
        ++next;
    }
    while (next < lines.size() && lines[next].size() > brondal::sources::stats::MAX_LOG_LINE_BYTES)
        ++next;
    if (next != lines.size()) std::abort();
    const std::vector paths = {log_path()};
    if (!same_points(brondal::sources::stats::read_combat_logs(paths, guids), points)) std::abort();
}

std::vector<std::string> fields_of(brondal::sources::stats::LineFields& fields) {
    std::vector<std::string> found;
    if (!fields.has_event()) return found;
    for (std::optional<std::size_t> begin = 0; begin; begin = fields.next_field(*begin))
        found.emplace_back(fields.field(*begin));
    return found;
}

bool has_event(std::string_view line) {
    while (line.ends_with('\r'))
        line.remove_suffix(1);
    return brondal::is_valid_utf8(line) && line.find("  ") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brondal::sources::stats;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> guids = {"Player-1-A", "Player-2-B"};
    CombatLogScanner scanner(guids);
    scanner.start_file();
    CombatLogScanner one_file(guids);
    one_file.start_file();
    LineFields fields{ByteSet{}};
    LineFields baseline{ByteSet{}, Simd::baseline};
    std::vector<std::string_view> lines;
    std::size_t line_number = 0;
    const std::size_t file_break = size > 0 ? data[0] : 0;
    for (std::string_view text = input; !text.empty();) {
        const auto feed = text.find('\n');
        const auto line = text.substr(0, feed);
        lines.push_back(line);
        if (line_number++ == file_break) scanner.start_file();
        scanner.read_line(line);
        one_file.read_line(line);
        (void)parse_log_timestamp(line);
        const auto length = fields.reset(text, LineEnd::line_feed);
        if (length != (feed == std::string_view::npos ? std::nullopt : std::optional(feed))) std::abort();
        if (length && fields.has_event() != has_event(line)) std::abort();
        if (baseline.reset(text, LineEnd::line_feed) != length || fields_of(baseline) != fields_of(fields))
            std::abort();
        if (fields.reset(line, LineEnd::text) != line.size() || fields.has_event() != has_event(line))
            std::abort();
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    (void)std::move(scanner).finish();
    check_file_reader(input, lines, guids, std::move(one_file).finish());
    return 0;
}
