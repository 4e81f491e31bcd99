// Feeds arbitrary text through the combat-log line rules, one line per line feed, with two tracked
// characters; the first byte splits the input into two files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/stats/combat_log.hpp"
#include "sources/stats/log_fields.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brondal::sources::stats;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> guids = {"Player-1-A", "Player-2-B"};
    CombatLogScanner scanner(guids);
    scanner.start_file();
    std::size_t line_number = 0;
    const std::size_t file_break = size > 0 ? data[0] : 0;
    while (!text.empty()) {
        const auto feed = text.find('\n');
        const auto line = text.substr(0, feed);
        if (line_number++ == file_break) scanner.start_file();
        scanner.read_line(line);
        (void)parse_log_timestamp(line);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    (void)std::move(scanner).finish();
    return 0;
}
