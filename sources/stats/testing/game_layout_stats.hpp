#pragma once

// A character's stats file as the game writes it: tab indentation, ["key"] = value lines, "-- [n]" after
// the items of a list, many sessions and many path segments of small numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brondal::sources::testing {

class GameLayoutStats {
  public:
    // About `target_bytes` of text (it stops after the segment that passes the target).
    static std::string generate(std::size_t target_bytes) {
        GameLayoutStats writer;
        writer.out_.reserve(target_bytes + (1 << 16));
        writer.out_ += "\nBrondalStatsCharDB = {\n";
        writer.integer(1, "schema", 2);
        writer.open(1, "character");
        writer.text(2, "guid", "Player-1329-0A1B2C3D");
        writer.text(2, "firstName", "Th\xC3\xA9o");
        writer.text(2, "fullName", "Th\xC3\xA9o-Argent Dawn");
        writer.text(2, "realm", "Argent Dawn");
        writer.text(2, "game", "retail");
        writer.close(1);
        writer.open(1, "buffed");
        writer.integer(2, "food", 1);
        writer.close(1);
        const std::size_t segments_text = target_bytes - target_bytes / SESSIONS_SHARE;
        writer.open(1, "sessions");
        std::int64_t start = 1'700'000'000;
        for (std::int64_t n = 1; writer.out_.size() < target_bytes - segments_text; ++n) {
            writer.session(n, start);
            start += 3600 + writer.below(7200);
        }
        writer.close(1);
        writer.open(1, "segments");
        std::int64_t t = 1'700'000'000;
        for (std::int64_t n = 1; writer.out_.size() < target_bytes; ++n) {
            writer.segment(n, t);
            t += 30 + writer.below(60);
        }
        writer.close(1);
        writer.out_ += "}\n";
        return std::move(writer.out_);
    }

  private:
    // Sessions take one part in this many of the text, the path segments the rest.
    static constexpr std::size_t SESSIONS_SHARE = 40;

    std::int64_t below(std::uint64_t bound) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::int64_t>((state_ >> 33) % bound);
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }
    void key(int depth, std::string_view name) {
        indent(depth);
        ((out_ += "[\"") += name) += "\"] = ";
    }
    void integer(int depth, std::string_view name, std::int64_t value) {
        key(depth, name);
        (out_ += std::to_string(value)) += ",\n";
    }
    void text(int depth, std::string_view name, std::string_view value) {
        key(depth, name);
        ((out_ += '"') += value) += "\",\n";
    }
    void open(int depth, std::string_view name) {
        key(depth, name);
        out_ += "{\n";
    }
    void close(int depth) {
        indent(depth);
        out_ += "},\n";
    }
    void close_item(int depth, std::int64_t position) {
        indent(depth);
        (out_ += "}, -- [") += std::to_string(position);
        out_ += "]\n";
    }

    void session(std::int64_t position, std::int64_t start) {
        indent(2);
        out_ += "{\n";
        integer(3, "startTime", start);
        integer(3, "endTime", start + 600 + below(3000));
        key(3, "combatLog");
        out_ += below(2) == 0 ? "true,\n" : "false,\n";
        integer(3, "zone", 2000 + below(400));
        integer(3, "kills", below(40));
        integer(3, "deaths", below(3));
        close_item(2, position);
    }

    // A step of the character's path: its times and small map coordinates.
    void segment(std::int64_t position, std::int64_t t0) {
        indent(2);
        out_ += "{\n";
        integer(3, "t0", t0);
        integer(3, "t1", t0 + 5 + below(20));
        integer(3, "m", below(30));
        integer(3, "x", below(100));
        integer(3, "y", below(100));
        integer(3, "z", below(10));
        close_item(2, position);
    }

    std::string out_;
    std::uint64_t state_ = 0x5eed;
};

}  // namespace brondal::sources::testing
