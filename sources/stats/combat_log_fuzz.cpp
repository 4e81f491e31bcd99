// Feeds arbitrary text through the combat-log line rules, one line per line feed, with two tracked
// characters, once in each form of the byte pass that the processor runs; the first byte splits the input
// into two files. In each form, each line's pass must find its line feed, and give the timestamp, the
// fields and the starts of the fields that begin with a marker or a quote that a plain walk over the line
// gives (an event exactly when the line is UTF-8 and holds two spaces in a row), and every form must find
// the same points. The same text is also read back from a file through the log reader, whose lines must be
// the split lines less the overlong ones, however the lines fall across its buffer, and whose points in
// each form must be those of the split lines.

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
#include <utility>
#include <vector>

#include "common/utf8.hpp"
#include "sources/stats/combat_log.hpp"
#include "sources/stats/log_fields.hpp"
#include "sources/stats/testing/simd_forms.hpp"

namespace {

namespace stats = brondal::sources::stats;

const std::vector<std::string> GUIDS = {"Player-1-A", "Player-2-B"};
// The first characters the scanner marks for these GUIDs: fields that may name an instance or one of them.
constexpr std::string_view MARKERS = "CVP";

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

// Equal, with a coordinate that is not a number equal to another such.
bool same_points(const stats::PointLists& a, const stats::PointLists& b) {
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    const auto same_point = [&](const stats::PathPoint& p, const stats::PathPoint& q) {
        return p.time == q.time && p.instance == q.instance && same(p.pos1, q.pos1) && same(p.pos2, q.pos2);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
        return x.first == y.first &&
               std::equal(x.second.begin(), x.second.end(), y.second.begin(), y.second.end(), same_point);
    });
}

// Writes the text to the file and reads its lines back through the log reader.
void check_file_lines(std::string_view text, const std::vector<std::string_view>& lines) {
    std::ofstream(log_path(), std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    auto file = stats::LogFile::open(log_path());
    if (!file) std::abort();
    std::size_t next = 0;
    while (const auto line = file->read_log_line()) {
        while (next < lines.size() && lines[next].size() > stats::MAX_LOG_LINE_BYTES)
            ++next;
        if (next == lines.size() || *line != lines[next]) std::abort();
        ++next;
    }
    while (next < lines.size() && lines[next].size() > stats::MAX_LOG_LINE_BYTES)
        ++next;
    if (next != lines.size()) std::abort();
}

// What the line rules make of a line.
struct Parts {
    bool has_event = false;
    std::string timestamp;
    std::vector<std::string> fields;
    std::vector<std::size_t> marked;  // where the fields that begin with a marker or a quote begin

    friend bool operator==(const Parts&, const Parts&) = default;
};

// The rules walked byte by byte.
Parts expected_parts(std::string_view line) {
    while (line.ends_with('\r'))
        line.remove_suffix(1);
    Parts parts;
    const auto gap = line.find("  ");
    if (gap == std::string_view::npos || !brondal::is_valid_utf8(line)) return parts;
    parts.has_event = true;
    parts.timestamp = line.substr(0, gap);
    const std::string_view event = line.substr(gap + 2);
    bool inside = false;
    std::string field;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= event.size(); ++i) {
        if (i == event.size() || (event[i] == ',' && !inside)) {
            parts.fields.push_back(field);
            field.clear();
            if (begin < event.size() && (event[begin] == '"' || MARKERS.find(event[begin]) != MARKERS.npos))
                parts.marked.push_back(begin);
            begin = i + 1;
        } else if (event[i] == '"') {
            inside = !inside;
        } else {
            field += event[i];
        }
    }
    return parts;
}

Parts parts_of(stats::LineFields& fields) {
    Parts parts;
    if (!fields.has_event()) return parts;
    parts.has_event = true;
    parts.timestamp = fields.timestamp();
    for (std::optional<std::size_t> begin = 0; begin; begin = fields.next_field(*begin))
        parts.fields.emplace_back(fields.field(*begin));
    fields.for_each_marked([&](std::size_t begin) {
        parts.marked.push_back(begin);
        return false;
    });
    return parts;
}

// The line rules set up in one form of the byte pass.
struct Reader {
    stats::Simd simd;
    stats::LineFields fields;
    stats::CombatLogScanner two_files;
    stats::CombatLogScanner one_file;
};

std::vector<Reader> readers_in_each_form() {
    stats::ByteSet markers;
    for (const char marker : MARKERS)
        markers.add(marker);
    std::vector<Reader> readers;
    for (const stats::Simd simd : brondal::sources::testing::runnable_simds()) {
        const stats::NarrowedSimd narrowed(simd);
        readers.push_back({simd, stats::LineFields{markers}, stats::CombatLogScanner(GUIDS),
                           stats::CombatLogScanner(GUIDS)});
        readers.back().two_files.start_file();
        readers.back().one_file.start_file();
    }
    return readers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using stats::LineEnd;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<Reader> readers = readers_in_each_form();
    std::vector<std::string_view> lines;
    std::size_t line_number = 0;
    const std::size_t file_break = size > 0 ? data[0] : 0;
    for (std::string_view text = input; !text.empty();) {
        const auto feed = text.find('\n');
        const auto line = text.substr(0, feed);
        lines.push_back(line);
        const bool new_file = line_number++ == file_break;
        (void)stats::parse_log_timestamp(line);
        const Parts expected = expected_parts(line);
        for (auto& reader : readers) {
            if (new_file) reader.two_files.start_file();
            reader.two_files.read_line(line);
            reader.one_file.read_line(line);
            const auto length = reader.fields.reset(text, LineEnd::line_feed);
            if (length != (feed == std::string_view::npos ? std::nullopt : std::optional(feed))) std::abort();
            if (length && parts_of(reader.fields) != expected) std::abort();
            if (reader.fields.reset(line, LineEnd::text) != line.size() ||
                parts_of(reader.fields) != expected)
                std::abort();
        }
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    check_file_lines(input, lines);
    const std::vector paths = {log_path()};
    std::optional<std::pair<stats::PointLists, stats::PointLists>> first_form;  // of the two scanners
    for (auto& reader : readers) {
        auto points = std::pair(std::move(reader.two_files).finish(), std::move(reader.one_file).finish());
        if (first_form && (!same_points(points.first, first_form->first) ||
                           !same_points(points.second, first_form->second)))
            std::abort();
        const stats::NarrowedSimd narrowed(reader.simd);
        if (!same_points(stats::read_combat_logs(paths, GUIDS), points.second)) std::abort();
        if (!first_form) first_form = std::move(points);
    }
    return 0;
}
