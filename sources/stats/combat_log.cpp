#include "sources/stats/combat_log.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/checked.hpp"
#include "sources/stats/byte_scan.hpp"
#include "sources/stats/log_fields.hpp"

namespace brondal::sources::stats {

namespace {

constexpr std::int64_t MAX_SECONDS_BETWEEN_KEPT = 14;
constexpr double MIN_DISTANCE_BETWEEN_KEPT = 2.0;

// The fourth "-"-separated part of a Creature- or Vehicle- field. The parts are a few bytes each, shorter
// than a search call is worth.
std::optional<std::int64_t> instance_of(std::string_view field) {
    if (!field.starts_with("Creature-") && !field.starts_with("Vehicle-")) return std::nullopt;
    std::size_t start = 0;
    for (int dashes = 0; dashes < 3; ++start) {
        if (start == field.size()) return std::nullopt;
        dashes += field[start] == '-';
    }
    std::size_t end = start;
    while (end < field.size() && field[end] != '-')
        ++end;
    return parse_log_int(field.substr(start, end - start));
}

// Compared before the whole text: GUIDs of one realm share their beginning and length, and differ in their
// last characters, seven of which go into the key with the length. A text of eight bytes or more gives its
// last eight in one load, the first of them shifted out, where bytes copied one at a time and read back as
// one word would wait for each store; a shorter one may start its buffer, so nothing before it is read.
std::uint64_t guid_key(std::string_view text) {
    std::uint64_t tail = 0;
    if (text.size() >= sizeof tail) {
        std::memcpy(&tail, text.data() + text.size() - sizeof tail, sizeof tail);
        tail >>= 8;
    } else if (!text.empty()) {
        std::memcpy(&tail, text.data(), text.size());
    }
    return tail << 8 | (text.size() & 0xFF);
}

bool is_kept(const PathPoint& point, const PathPoint& last_kept) {
    if (point.instance != last_kept.instance) return true;
    // Points are sorted, so an overflowing difference is a huge positive one.
    const auto elapsed = checked_sub(point.time, last_kept.time);
    if (!elapsed || *elapsed > MAX_SECONDS_BETWEEN_KEPT) {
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

// Fields that can name an instance begin with "C" or "V"; those that can equal a tracked GUID with its first
// character ('\0' for an empty GUID, which marks every field).
ByteSet markers_for(std::span<const std::string> guids) {
    ByteSet markers;
    markers.add('C');
    markers.add('V');
    for (const auto& guid : guids)
        markers.add(guid.empty() ? '\0' : guid[0]);
    return markers;
}

}  // namespace

PointLists new_point_lists(std::span<const std::string> guids) {
    PointLists lists;
    for (const auto& guid : guids)
        lists.try_emplace(guid);
    return lists;
}

CombatLogScanner::CombatLogScanner(std::span<const std::string> guids) : fields_(markers_for(guids)) {
    for (const auto& [guid, points] : new_point_lists(guids)) {
        tracked_.push_back({guid, {}});
        keys_.push_back(guid_key(guid));
        first_chars_.set(static_cast<unsigned char>(guid.empty() ? '\0' : guid[0]));
    }
}

void CombatLogScanner::start_file() {
    instance_.reset();
}

void CombatLogScanner::read_line(std::string_view line) {
    if (line.size() > MAX_LOG_LINE_BYTES) return;
    fields_.reset(line, LineEnd::text);
    read_event();
}

std::optional<std::size_t> CombatLogScanner::read_line_in(std::string_view text) {
    const auto length = fields_.reset(text, LineEnd::line_feed);
    if (length) read_event();
    return length;
}

void CombatLogScanner::read_event() {
    if (!fields_.has_event()) return;
    remember_instance();
    if (const auto candidate = find_candidate()) take_point(*candidate, fields_.timestamp());
}

PointLists CombatLogScanner::finish() && {
    PointLists lists;
    for (auto& entry : tracked_)
        lists.emplace(std::move(entry.guid), sorted_and_thinned(std::move(entry.points)));
    return lists;
}

void CombatLogScanner::remember_instance() {
    fields_.for_each_marked([&](std::size_t begin) {
        const char first = fields_.first(begin);
        if (first != 'C' && first != 'V') return false;
        const auto instance = instance_of(fields_.field(begin));
        if (instance) instance_ = instance;
        return instance.has_value();
    });
}

std::optional<std::size_t> CombatLogScanner::find_tracked(std::string_view text) const {
    const std::uint64_t key = guid_key(text);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key && tracked_[i].guid == text) return i;
    }
    return std::nullopt;
}

std::optional<CombatLogScanner::Candidate> CombatLogScanner::find_candidate() {
    std::optional<Candidate> candidate;
    fields_.for_each_marked([&](std::size_t begin) {
        if (begin == 0) return false;  // field 0 is never a candidate
        if (!first_chars_.test(static_cast<unsigned char>(fields_.first(begin)))) return false;
        // Without fields W + 1 to W + 18 there is no candidate, and later fields stand even closer to the
        // end.
        const auto after = fields_.next_field(begin);
        if (!after) return true;
        // The unit reference after it is the cheaper test, and most fields that may be a GUID fail it.
        if (!may_begin_unit_reference(fields_.first(*after)) || !is_unit_reference(fields_.field(*after))) {
            return false;
        }
        const auto tracked = find_tracked(fields_.field(begin));
        if (!tracked) return false;
        const auto first_read = fields_.field_after(*after, FIRST_READ - 1);
        if (!first_read || !fields_.field_after(*first_read, CANDIDATE_SPAN - FIRST_READ)) return true;
        // Fields to W + 18 exist, so these two do.
        const std::size_t second_read = *fields_.next_field(*first_read);
        candidate = Candidate{*tracked, *first_read, second_read, *fields_.next_field(second_read)};
        return true;
    });
    return candidate;
}

void CombatLogScanner::take_point(const Candidate& candidate, std::string_view timestamp) {
    // Every test must pass, so the cheaper ones go first.
    if (!instance_ || parse_log_int(fields_.field(candidate.zero)) != 0) return;
    const auto pos2 = parse_log_float(fields_.field(candidate.pos2));
    const auto pos1 = parse_log_float(fields_.field(candidate.pos1));
    if (!pos1 || !pos2) return;
    const auto time = timestamps_.parse(timestamp);
    if (!time) return;
    const PathPoint point{*time, *instance_, round_coordinate(*pos1), round_coordinate(*pos2)};
    // A repeat of the point just before it has equal time, so it stays next to it after the stable sort and
    // thinning would drop it; dropping it now keeps memory down on long logs.
    auto& points = tracked_[candidate.tracked].points;
    if (points.empty() || !(points.back() == point)) points.push_back(point);
}

std::optional<LogFile> LogFile::open(const std::filesystem::path& path) {
    auto file = platform::StreamedFile::open(path, LOG_READ_AHEAD_BYTES);
    if (!file) return std::nullopt;
    return LogFile(std::move(*file));
}

LogFile::LogFile(platform::StreamedFile file) : file_(std::move(file)), buffer_(LOG_READ_BUFFER_BYTES) {}

bool LogFile::fill() {
    begin_ = end_ = 0;
    if (finished_) return false;
    const auto count = file_.read(buffer_);
    if (count && *count > 0) {
        end_ = *count;
        return true;
    }
    finished_ = true;
    failed_ = !count;
    return false;
}

std::string_view LogFile::buffered() const {
    return {buffer_.data() + begin_, end_ - begin_};
}

void LogFile::consume(std::size_t count) {
    begin_ += count;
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
        while (true) {
            // Most lines lie whole in the buffer and are found there in the pass over their fields.
            if (const auto length = scanner.read_line_in(file->buffered())) {
                file->consume(*length + 1);
                continue;
            }
            const auto line = file->read_log_line();
            if (!line) break;
            scanner.read_line(*line);
        }
    }
    return std::move(scanner).finish();
}

}  // namespace brondal::sources::stats
