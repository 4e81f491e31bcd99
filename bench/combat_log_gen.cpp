#include "bench/combat_log_gen.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace brondal::bench {

namespace {

constexpr int RAID_SIZE = 20;
constexpr int CREATURES = 40;
constexpr int LINES_PER_SECOND = 280;
// A pull every few minutes of log: each raid member's COMBATANT_INFO line of 2-3 KB.
constexpr int SECONDS_PER_PULL = 240;

// xorshift64*: fast and good enough to vary the fields.
class Random {
  public:
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ULL;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

struct Unit {
    std::string guid;
    std::string name;  // quoted
    std::string flags;
    double x;
    double y;
    int map;
};

class Line {
  public:
    void text(std::string_view value) { out_.append(value); }
    void field(std::string_view value) {
        out_.push_back(',');
        out_.append(value);
    }
    void number(std::int64_t value) {
        char buffer[24];
        out_.push_back(',');
        out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    void fixed(double value) {
        char buffer[32];
        out_.push_back(',');
        out_.append(buffer,
                    std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr);
    }
    std::string& str() { return out_; }

  private:
    std::string out_;
};

std::string hex(std::uint64_t value, int digits) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = DIGITS[value & 15];
    return text;
}

// Appending piece by piece sidesteps a false -Wrestrict of GCC 12 on chained operator+.
std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const auto piece : pieces)
        text.append(piece);
    return text;
}

std::vector<Unit> make_units(Random& random, std::vector<std::string>& players) {
    static constexpr const char* NAMES[] = {"Aelwyn",  "Brakka", "Cîndra", "Dorn",  "Elowen",
                                            "Fenwick", "Grimm",  "Hælga",  "Istra", "Jorund"};
    // A raid of players from several realms, as on a connected realm: half of them ASCII, the others
    // with accents, in Cyrillic, or with a letter of three bytes.
    static constexpr const char* REALMS[] = {"Ravencrest", "ConfrérieduThorium", "Ravencrest", "Гордунни",
                                             "Ravencrest", "Aggra(Português)",   "Ravencrest", "Ṁalfurion"};
    // Creatures are named in the game client's language: some of a French client's names have accents.
    static constexpr const char* CREATURE_NAMES[] = {"\"Fyrakk the Blazing\"", "\"Flamme écarlate\"",
                                                     "\"Fyrakk the Blazing\"", "\"Fyrakk the Blazing\""};
    std::vector<Unit> units;
    for (int i = 0; i < RAID_SIZE; ++i) {
        const std::string guid = concat({"Player-1305-", hex(random.next(), 8)});
        players.push_back(guid);
        units.push_back({guid, concat({"\"", NAMES[i % 10], std::to_string(i), "-", REALMS[i % 8], "-EU\""}),
                         "0x514", -2100.0 + random.below(200), 3400.0 + random.below(200), 2549});
        units.push_back(
            {concat({"Pet-0-3137-2549-", std::to_string(10000 + i), "-165189-", hex(random.next(), 10)}),
             "\"Wolf\"", "0x1114", 0, 0, 2549});
    }
    for (int i = 0; i < CREATURES; ++i) {
        const bool vehicle = i % 8 == 0;
        units.push_back({concat({vehicle ? "Vehicle" : "Creature", "-0-3137-2549-", std::to_string(12000 + i),
                                 "-", std::to_string(209090 + i), "-", hex(random.next(), 10)}),
                         vehicle ? "\"Siege Engine, Mk II\"" : CREATURE_NAMES[i % 4], "0xa48",
                         -2000.0 + random.below(100), 3500.0 + random.below(100), 2549});
    }
    return units;
}

void timestamp(Line& line, std::int64_t second, int fraction) {
    const std::int64_t day_second = second % 86400;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "11/19/2024 %02d:%02d:%02d.%03d-5  ",
                                static_cast<int>(day_second / 3600), static_cast<int>(day_second / 60 % 60),
                                static_cast<int>(day_second % 60), fraction);
    line.text(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void unit_fields(Line& line, const Unit& unit) {
    line.field(unit.guid);
    line.field(unit.name);
    line.field(unit.flags);
    line.field("0x0");
}

// infoGUID, ownerGUID, 12 numbers, positions, a zero and two more: the block the reader looks for.
void advanced(Line& line, const Unit& unit, Random& random) {
    line.field(unit.guid);
    line.field(unit.guid.starts_with("Pet") ? "Player-1305-0A1B2C3D" : "0000000000000000");
    line.number(400000 + random.below(100000));
    line.number(500000);
    for (const int value : {12000, 500, 4000, 0, 0, 1, 80000, 100000, 0, 0})
        line.number(value);
    line.fixed(unit.y);
    line.fixed(unit.x);
    line.number(0);
    line.number(unit.map);
    line.fixed(1.5 + random.below(300) / 100.0);
}

// What the game writes for each player at the start of an encounter: stats, talents, gear and auras.
void combatant_info(Line& line, const Unit& player, Random& random) {
    line.text("COMBATANT_INFO");
    line.field(player.guid);
    for (int stat = 0; stat < 30; ++stat)
        line.number(random.below(40000));
    line.text(",[");
    for (int talent = 0; talent < 60; ++talent) {
        line.str() += talent == 0 ? "(" : ",(";
        line.str() += std::to_string(100000 + random.below(30000)) + "," +
                      std::to_string(120000 + random.below(30000)) + "," +
                      std::to_string(1 + random.below(2)) + ")";
    }
    line.text("],(0,0,0,0),[");
    for (int item = 0; item < 18; ++item) {
        line.str() += item == 0 ? "(" : ",(";
        line.str() += std::to_string(200000 + random.below(20000)) + ",483,(),(" +
                      std::to_string(6000 + random.below(4000)) + "," +
                      std::to_string(9000 + random.below(1000)) + ",1520),())";
    }
    line.text("],[");
    for (int aura = 0; aura < 12; ++aura) {
        if (aura > 0) line.text(",");
        line.text(player.guid);
        line.number(1000 + random.below(400000));
    }
    line.text("],0,0,(0,0,0,0)");
}

// In a raid's log most events are the players' own casts, swings and heals; their pets and the boss with
// its adds act far less often: seven lines in ten come from a player, one from a pet, two from a creature.
const Unit& pick_source(const std::vector<Unit>& units, Random& random) {
    const int share = random.below(10);
    std::size_t index;
    if (share < 7) {
        index = static_cast<std::size_t>(random.below(RAID_SIZE)) * 2;
    } else if (share == 7) {
        index = static_cast<std::size_t>(random.below(RAID_SIZE)) * 2 + 1;
    } else {
        index = static_cast<std::size_t>(RAID_SIZE * 2 + random.below(CREATURES));
    }
    return units[index];
}

void write_line(Line& line, std::FILE* file, GeneratedLog& log) {
    line.str().append("\r\n");
    std::fwrite(line.str().data(), 1, line.str().size(), file);
    log.bytes += line.str().size();
    ++log.lines;
    if (std::ranges::any_of(line.str(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        ++log.non_ascii_lines;
    }
}

}  // namespace

GeneratedLog generate_combat_log(const std::filesystem::path& path, std::uint64_t bytes) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);

    Random random;
    GeneratedLog log;
    auto units = make_units(random, log.players);
    std::int64_t second = 1732046400;  // a raid evening
    Line line;
    while (log.bytes < bytes) {
        if (log.lines % LINES_PER_SECOND == 0) {
            ++second;
            // Everyone moves a little each second; within a second positions stay as they are.
            for (auto& unit : units) {
                unit.x += (random.below(41) - 20) / 10.0;
                unit.y += (random.below(41) - 20) / 10.0;
            }
        }
        line.str().clear();
        timestamp(line, second, random.below(1000));
        if (log.lines % (LINES_PER_SECOND * SECONDS_PER_PULL) < RAID_SIZE) {
            // Players stand at even places of the unit list, their pets after them.
            combatant_info(
                line, units[static_cast<std::size_t>(log.lines % (LINES_PER_SECOND * SECONDS_PER_PULL)) * 2],
                random);
            write_line(line, file.get(), log);
            continue;
        }
        const auto& source = pick_source(units, random);
        const auto& target = units[static_cast<std::size_t>(random.below(static_cast<int>(units.size())))];
        // Short aura lines between the long damage and heal lines keep the mean near 250 bytes.
        switch (random.below(10)) {
            case 0:
            case 3:
            case 4:
            case 5:
                line.text("SPELL_AURA_APPLIED");
                unit_fields(line, source);
                unit_fields(line, target);
                line.number(1459);
                line.field("\"Arcane Intellect\"");
                line.field("0x40");
                line.field("BUFF");
                break;
            case 1:
                line.text("SWING_DAMAGE");
                unit_fields(line, source);
                unit_fields(line, target);
                advanced(line, source, random);
                line.number(2000 + random.below(3000));
                for (const int value : {-1, 1, 0, 0, 0})
                    line.number(value);
                line.field("nil");
                break;
            default:
                line.text(random.below(3) == 0 ? "SPELL_HEAL" : "SPELL_DAMAGE");
                unit_fields(line, source);
                unit_fields(line, target);
                line.number(400000 + random.below(1000));
                line.field("\"Fireball, Greater\"");
                line.field("0x4");
                advanced(line, source, random);
                // amount, base amount, overkill, school, resisted, blocked, absorbed, critical, glancing,
                // crushing, off hand: about forty fields in all, as the game writes them.
                line.number(10000 + random.below(50000));
                line.number(10000 + random.below(50000));
                line.number(-1);
                line.number(4);
                for (const int value : {0, 0, 0})
                    line.number(value);
                line.field(random.below(5) == 0 ? "1" : "nil");
                for (int flag = 0; flag < 3; ++flag)
                    line.field("nil");
                break;
        }
        write_line(line, file.get(), log);
    }
    if (std::fflush(file.get()) != 0) throw std::runtime_error("cannot write " + path.string());
    return log;
}

}  // namespace brondal::bench
