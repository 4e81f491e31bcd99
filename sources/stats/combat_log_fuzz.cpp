// Feeds arbitrary text through the combat-log line rules, one line per line feed, with two tracked
// characters; the first byte splits the input into two files. Each line's field pass must find it UTF-8
// exactly when the whole check does. The same text is also read back from a file
// through the log reader, whose lines must be the split lines less the overlong ones, however the lines
// fall across its buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

void check_file_reader(std::string_view text, const std::vector<std::string_view>& lines) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brondal::sources::stats;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> guids = {"Player-1-A", "Player-2-B"};
    CombatLogScanner scanner(guids);
    scanner.start_file();
    // The UTF-8 check made within the field pass must agree with the whole one, line after line.
    LineFields fields{ByteSet{}};
    std::vector<std::string_view> lines;
    std::size_t line_number = 0;
    const std::size_t file_break = size > 0 ? data[0] : 0;
    for (std::string_view text = input; !text.empty();) {
        const auto feed = text.find('\n');
        const auto line = text.substr(0, feed);
        lines.push_back(line);
        if (line_number++ == file_break) scanner.start_file();
        scanner.read_line(line);
        (void)parse_log_timestamp(line);
        fields.reset(line);
        if (fields.is_utf8() != brondal::is_valid_utf8(line)) std::abort();
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    (void)std::move(scanner).finish();
    check_file_reader(input, lines);
    return 0;
}
