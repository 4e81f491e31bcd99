#include "sources/stats/combat_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/utf8.hpp"
#include "sources/stats/byte_scan.hpp"
#include "sources/stats/log_fields.hpp"

namespace brondal::sources::stats {

namespace {

// Fields up to W + 18 must exist for a candidate at W, though only W + 16 is read.
constexpr std::size_t CANDIDATE_SPAN = 18;
constexpr std::int64_t MAX_SECONDS_BETWEEN_KEPT = 14;
constexpr double MIN_DISTANCE_BETWEEN_KEPT = 2.0;

// The fourth "-"-separated part of a Creature- or Vehicle- field.
std::optional<std::int64_t> instance_of(std::string_view field) {
    if (!field.starts_with("Creature-") && !field.starts_with("Vehicle-")) return std::nullopt;
    std::size_t start = 0;
    for (int dash = 0; dash < 3; ++dash) {
        const auto at = field.find('-', start);
        if (at == std::string_view::npos) return std::nullopt;
        start = at + 1;
    }
    const auto part = field.substr(start, field.find('-', start) - start);
    return parse_log_int(part);
}

// A text without quotes or commas that a field holds or starts with stands in the event as it is,
// unless a quote splits it: a quote inside a field, between two characters that are not commas. The
// searches that spare most lines their splitting rest on this.
bool splits_field(std::string_view event, std::size_t quote) {
    return quote > 0 && quote + 1 < event.size() && event[quote - 1] != ',' && event[quote + 1] != ',';
}

// The last character differs first between GUIDs of one realm, which share their beginning.
bool same_guid(std::string_view text, std::string_view guid) {
    return text.size() == guid.size() && (guid.empty() || text.back() == guid.back()) && text == guid;
}

bool may_name_instance(std::string_view event) {
    if (event.find("Creature-") != std::string_view::npos ||
        event.find("Vehicle-") != std::string_view::npos) {
        return true;
    }
    for (auto at = event.find('"'); at != std::string_view::npos; at = event.find('"', at + 1)) {
        if (splits_field(event, at)) return true;
    }
    return false;
}

bool is_kept(const PathPoint& point, const PathPoint& last_kept) {
    if (point.instance != last_kept.instance) return true;
    std::int64_t elapsed;
    // Points are sorted, so an overflowing difference is a huge positive one.
    if (__builtin_sub_overflow(point.time, last_kept.time, &elapsed) || elapsed > MAX_SECONDS_BETWEEN_KEPT) {
        return true;
    }
    const double d1 = point.pos1 - last_kept.pos1;
    const double d2 = point.pos2 - last_kept.pos2;
    // A distance that is not a number compares false, so it counts as short.
    return std::sqrt(d1 * d1 + d2 * d2) >= MIN_DISTANCE_BETWEEN_KEPT;
}

std::vector<PathPoint> sorted_and_thinned(std::vector<PathPoint> points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const PathPoint& a, const PathPoint& b) { return a.time < b.time; });
    std::vector<PathPoint> kept;
    for (const auto& point : points) {
        if (kept.empty() || is_kept(point, kept.back())) kept.push_back(point);
    }
    return kept;
}

}  // namespace

PointLists new_point_lists(std::span<const std::string> guids) {
    PointLists lists;
    for (const auto& guid : guids)
        lists.try_emplace(guid);
    return lists;
}

CombatLogScanner::CombatLogScanner(std::span<const std::string> guids) {
    for (const auto& [guid, points] : new_point_lists(guids)) {
        tracked_.push_back({guid, {}});
        // The search in `may_name_tracked` holds only for GUIDs that a field can hold without quotes.
        if (guid.empty() || guid.find_first_of(",\"") != std::string::npos) fast_path_ = false;
        const char first = guid.empty() ? '\0' : guid[0];
        if (!first_chars_.test(static_cast<unsigned char>(first))) distinct_first_chars_.push_back(first);
        first_chars_.set(static_cast<unsigned char>(first));
    }
}

void CombatLogScanner::start_file() {
    instance_.reset();
}

void CombatLogScanner::read_line(std::string_view line) {
    if (line.size() > MAX_LOG_LINE_BYTES) return;
    while (line.ends_with('\r'))
        line.remove_suffix(1);
    // Most lines are ASCII, which a block-wise test confirms faster than a UTF-8 check.
    if (!is_ascii(line) && !is_valid_utf8(line)) return;
    const auto gap = line.find("  ");
    if (gap == std::string_view::npos) return;
    const auto event = line.substr(gap + 2);
    fields_.reset(event);
    if (may_name_instance(event)) remember_instance();
    if (may_name_tracked(event)) take_candidate(line.substr(0, gap));
}

PointLists CombatLogScanner::finish() && {
    PointLists lists;
    for (auto& entry : tracked_)
        lists.emplace(std::move(entry.guid), sorted_and_thinned(std::move(entry.points)));
    return lists;
}

void CombatLogScanner::remember_instance() {
    for (std::size_t i = 0; fields_.has(i); ++i) {
        const char first = fields_.first(i);
        if (first != 'C' && first != 'V') continue;
        if (const auto instance = instance_of(fields_[i])) {
            instance_ = instance;
            return;
        }
    }
}

bool CombatLogScanner::may_name_tracked(std::string_view event) const {
    if (!fast_path_) return true;
    // Unless a quote splits a field, a field equal to a GUID has it between commas, quotes or the event's
    // ends; one pass over the event finds either.
    const auto decides = [&](std::size_t at) {
        if (event[at] == '"') return splits_field(event, at);
        if (at > 0 && event[at - 1] != ',' && event[at - 1] != '"') return false;
        const auto rest = event.substr(at);
        return std::any_of(tracked_.begin(), tracked_.end(), [&](const Tracked& tracked) {
            const auto& guid = tracked.guid;
            const bool ends_there =
                rest.size() == guid.size() ||
                (rest.size() > guid.size() && (rest[guid.size()] == ',' || rest[guid.size()] == '"'));
            return ends_there && same_guid(rest.substr(0, guid.size()), guid);
        });
    };
    return std::any_of(distinct_first_chars_.begin(), distinct_first_chars_.end(),
                       [&](char first) { return any_byte_of(event, '"', first, decides); });
}

std::optional<std::size_t> CombatLogScanner::find_tracked(std::string_view text) const {
    for (std::size_t i = 0; i < tracked_.size(); ++i) {
        if (same_guid(text, tracked_[i].guid)) return i;
    }
    return std::nullopt;
}

void CombatLogScanner::take_candidate(std::string_view timestamp) {
    for (std::size_t w = 1; fields_.has(w + CANDIDATE_SPAN); ++w) {
        if (!first_chars_.test(static_cast<unsigned char>(fields_.first(w)))) continue;
        const auto index = find_tracked(fields_[w]);
        if (!index || !is_unit_reference(fields_[w + 1])) continue;

        const auto pos2 = parse_log_float(fields_[w + 14]);
        const auto pos1 = parse_log_float(fields_[w + 15]);
        if (!pos1 || !pos2 || parse_log_int(fields_[w + 16]) != 0 || !instance_) return;
        const auto time = parse_log_timestamp(timestamp);
        if (!time) return;
        const PathPoint point{*time, *instance_, round_coordinate(*pos1), round_coordinate(*pos2)};
        // A repeat of the point just before it has equal time, so it stays next to it after the stable
        // sort and thinning would drop it; dropping it now keeps memory down on long logs.
        auto& points = tracked_[*index].points;
        if (points.empty() || !(points.back() == point)) points.push_back(point);
        return;
    }
}

std::optional<LogFile> LogFile::open(const std::filesystem::path& path) {
    // Non-blocking so that a FIFO in place of a log cannot hang the open; reads of regular files ignore it.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return LogFile(descriptor);
}

LogFile::LogFile(int descriptor) : descriptor_(descriptor), buffer_(LOG_READ_BUFFER_BYTES) {}

LogFile::LogFile(LogFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      finished_(other.finished_),
      failed_(other.failed_),
      long_line_(std::move(other.long_line_)) {}

LogFile::~LogFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool LogFile::fill() {
    begin_ = end_ = 0;
    if (finished_) return false;
    while (true) {
        const auto count = ::read(descriptor_, buffer_.data(), buffer_.size());
        if (count > 0) {
            end_ = static_cast<std::size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        finished_ = true;
        failed_ = count < 0;
        return false;
    }
}

std::optional<std::string_view> LogFile::read_log_line() {
    long_line_.clear();
    bool partial = false;  // part of this line came from an earlier fill of the buffer
    bool too_long = false;
    while (true) {
        if (begin_ == end_ && !fill()) {
            // The last line needs no line feed; a read error drops it.
            if (partial && !too_long && !failed_) return std::string_view(long_line_);
            return std::nullopt;
        }
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - start) : available;
        begin_ += feed != nullptr ? length + 1 : length;
        if (feed != nullptr && !partial) return std::string_view(start, length);

        partial = true;
        if (!too_long && long_line_.size() + length <= MAX_LOG_LINE_BYTES) {
            long_line_.append(start, length);
        } else {
            too_long = true;
            long_line_.clear();
        }
        if (feed != nullptr) {
            if (!too_long) return std::string_view(long_line_);
            partial = too_long = false;
        }
    }
}

PointLists read_combat_logs(std::span<const std::filesystem::path> paths,
                            std::span<const std::string> guids) {
    CombatLogScanner scanner(guids);
    for (const auto& path : paths) {
        auto file = LogFile::open(path);
        if (!file) continue;
        scanner.start_file();
        while (const auto line = file->read_log_line())
            scanner.read_line(*line);
    }
    return std::move(scanner).finish();
}

}  // namespace brondal::sources::stats
