#include "bench/savedvars_generate.hpp"

#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

namespace brondal::bench {

namespace {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 12> ZONES = {
    "Valdrakken",     "The Waking Shores", "Ohn'ahran Plains", "Thaldraszus", "Stormwind City", "Orgrimmar",
    "Zaralek Cavern", "The Azure Span",    "Emerald Dream",    "Dornogal",    "Isle of Dorn",   "Hallowfall",
};
constexpr std::array<std::string_view, 8> NOTES = {
    "Killed \\\"Raszageth\\\" on heroic",
    "Line one\\nLine two",
    "Path: C:\\\\Games\\\\World of Warcraft",
    "Caf\\195\\169 run \\226\\130\\172 42",
    "Tab\\tseparated\\tvalues",
    "It's a plain note",
    "Mixed 'quotes' and \\\"doubles\\\"",
    "",
};
constexpr std::array<std::string_view, 6> CLASSES = {"MAGE", "PRIEST", "WARRIOR", "DRUID", "EVOKER", "ROGUE"};
constexpr std::array<std::string_view, 6> NAMES = {"Th\xC3\xA9o", "Aria", "Brondal", "Kael", "Mira", "Zul"};

class Writer {
  public:
    Writer(std::string& out, Random& random) : out_(out), random_(random) {}

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }
    void key(int depth, std::string_view name) {
        indent(depth);
        out_ += "[\"";
        out_ += name;
        out_ += "\"] = ";
    }
    void integer(int depth, std::string_view name, long long value) {
        key(depth, name);
        out_ += std::to_string(value);
        out_ += ",\n";
    }
    void number(int depth, std::string_view name, double value) {
        key(depth, name);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.10g", value);
        out_ += buffer;
        out_ += ",\n";
    }
    void text(int depth, std::string_view name, std::string_view value) {
        key(depth, name);
        out_ += '"';
        out_ += value;
        out_ += "\",\n";
    }
    void open(int depth, std::string_view name) {
        key(depth, name);
        out_ += "{\n";
    }
    void close(int depth, long long array_position = 0) {
        indent(depth);
        out_ += array_position > 0 ? "}, -- [" + std::to_string(array_position) + "]\n" : "},\n";
    }

    void session(int depth, long long position, long long start) {
        indent(depth);
        out_ += "{\n";
        integer(depth + 1, "start", start);
        integer(depth + 1, "stop", start + static_cast<long long>(random_.below(20000)));
        text(depth + 1, "zone", random_.pick(ZONES));
        integer(depth + 1, "xp", static_cast<long long>(random_.below(5'000'000)));
        integer(depth + 1, "money", static_cast<long long>(random_.below(2'000'000)) - 1'000'000);
        number(depth + 1, "itemLevel", 400.0 + static_cast<double>(random_.below(100'000)) / 997.0);
        text(depth + 1, "note", random_.pick(NOTES));
        open(depth + 1, "kills");
        const auto kills = random_.below(12);
        for (std::uint64_t i = 1; i <= kills; ++i) {
            indent(depth + 2);
            out_ += std::to_string(random_.below(250'000));
            out_ += ", -- [" + std::to_string(i) + "]\n";
        }
        close(depth + 1);
        close(depth, position);
    }

    void character(int depth, std::uint64_t number_of) {
        char guid[40];
        std::snprintf(guid, sizeof guid, "Player-%u-%08llX",
                      static_cast<unsigned>(1000 + random_.below(3000)),
                      static_cast<unsigned long long>(number_of * 2654435761u & 0xFFFFFFFFu));
        open(depth, guid);
        text(depth + 1, "name", random_.pick(NAMES));
        text(depth + 1, "realm", "Argent Dawn");
        text(depth + 1, "class", random_.pick(CLASSES));
        integer(depth + 1, "level", static_cast<long long>(1 + random_.below(80)));
        integer(depth + 1, "gold", static_cast<long long>(random_.below(10'000'000'000)));
        number(depth + 1, "playedRatio", static_cast<double>(random_.below(1'000'000)) / 1e6);
        key(depth + 1, "hardcore");
        out_ += random_.below(2) == 0 ? "false,\n" : "true,\n";
        open(depth + 1, "counters");
        for (int i = 0; i < 16; ++i) {
            integer(depth + 2, "counter" + std::to_string(i), static_cast<long long>(random_.below(100'000)));
        }
        close(depth + 1);
        open(depth + 1, "sessions");
        long long start = 1'700'000'000 + static_cast<long long>(random_.below(10'000'000));
        const auto sessions = 20 + random_.below(60);
        for (std::uint64_t i = 1; i <= sessions; ++i) {
            session(depth + 2, static_cast<long long>(i), start);
            start += 3600 + static_cast<long long>(random_.below(100'000));
        }
        close(depth + 1);
        close(depth);
    }

    // A path segment as the game writes a list: each value on its own line with its position after it.
    void segment(int depth, long long position, long long time) {
        indent(depth);
        out_ += "{\n";
        const std::string values[] = {
            std::to_string(time),
            std::to_string(random_.below(3000)),
            std::to_string(static_cast<double>(random_.below(100'000)) / 10.0),
            std::to_string(-static_cast<double>(random_.below(100'000)) / 10.0),
        };
        for (std::size_t i = 0; i < std::size(values); ++i) {
            indent(depth + 1);
            out_ += values[i];
            out_ += ", -- [" + std::to_string(i + 1) + "]\n";
        }
        close(depth, position);
    }

    void segments(int depth, std::size_t target_bytes) {
        long long time = 1'700'000'000;
        for (long long position = 1; out_.size() < target_bytes; ++position) {
            segment(depth, position, time);
            time += static_cast<long long>(random_.below(30));
        }
    }

    // A record of records, `levels` deep, a few values at each level.
    void record(int depth, int levels) {
        integer(depth, "id", static_cast<long long>(random_.below(1'000'000)));
        text(depth, "name", random_.pick(ZONES));
        number(depth, "share", static_cast<double>(random_.below(1000)) / 7.0);
        if (levels == 0) return;
        const auto children = 1 + random_.below(2);
        for (std::uint64_t i = 0; i < children; ++i) {
            open(depth, "child" + std::to_string(i));
            record(depth + 1, levels - 1);
            close(depth);
        }
    }

  private:
    std::string& out_;
    Random& random_;
};

constexpr int RECORD_LEVELS = 12;

}  // namespace

std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed) {
    return generate_saved_variables(target_bytes, seed, FileShape::Characters);
}

std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed, FileShape shape) {
    std::string out;
    out.reserve(target_bytes + (1 << 20));
    Random random(seed);
    Writer writer(out, random);
    out += "\nBrondalStatsDB = {\n";
    writer.integer(1, "dataVersion", 3);
    switch (shape) {
        case FileShape::Characters:
            writer.open(1, "characters");
            for (std::uint64_t i = 0; out.size() < target_bytes; ++i)
                writer.character(2, i);
            break;
        case FileShape::Segments:
            writer.open(1, "pathSegments");
            writer.segments(2, target_bytes);
            break;
        case FileShape::Records:
            writer.open(1, "records");
            for (std::uint64_t i = 0; out.size() < target_bytes; ++i) {
                writer.open(2, "record" + std::to_string(i));
                writer.record(3, RECORD_LEVELS);
                writer.close(2);
            }
            break;
    }
    writer.close(1);
    out += "}\nBrondalStatsOptions = {\n";
    writer.text(1, "lastUpload", "2026-12-16");
    out += "}\n";
    return out;
}

const char* shape_name(FileShape shape) {
    switch (shape) {
        case FileShape::Characters:
            return "characters";
        case FileShape::Segments:
            return "segments";
        case FileShape::Records:
            return "records";
    }
    return "";
}

}  // namespace brondal::bench
