/*
 * Generates synthetic SavedVariables Lua text of a requested size and shape for benchmarks. A
 * seeded 64-bit generator drives a Writer that appends tab-indented, game-style table syntax to
 * one output string. generate_saved_variables reserves the buffer, then dispatches on the shape to
 * write_auras, write_meter or write_stats. Each of these keeps adding whole items until the string
 * reaches its target, so the output runs past the target by up to one item plus its closing lines.
 * Writer and the free functions share one Random by reference, so the order of calls fixes every
 * value, and the same seed and shape always give the same text.
 */
#include "bench/savedvars_generate.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brondal::bench {

namespace {

// Each call adds a fixed constant to the state and mixes the sum with shifts and multiplies.
// below() takes the remainder, so `bound` must be non-zero.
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
        // Takes a uniform-ish index below N, using the remainder from below().
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 12> ZONES = {
    "Valdrakken",     "The Waking Shores", "Ohn'ahran Plains", "Thaldraszus", "Stormwind City", "Orgrimmar",
    "Zaralek Cavern", "The Azure Span",    "Emerald Dream",    "Dornogal",    "Isle of Dorn",   "Hallowfall",
};
// Values already in Lua's escaped form as they appear inside a quoted string, for example a
// backslash before each quote, so the Writer inserts them as they are. The last entry gives a
// session an empty note.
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
// One name holds bytes above 0x7F, so some character files are not pure ASCII.
constexpr std::array<std::string_view, 6> NAMES = {"Th\xC3\xA9o", "Aria", "Brondal", "Kael", "Mira", "Zul"};
constexpr std::array<std::string_view, 24> SYLLABLES = {
    "ar",  "bel", "cor", "dra", "en",   "fel", "gor", "hal",  "is", "jor", "kal", "lum",
    "mor", "nar", "or",  "pyr", "quel", "ra",  "sha", "thal", "ul", "vor", "wyn", "zen",
};
constexpr std::array<std::string_view, 5> REALMS = {"Argent Dawn", "Silvermoon", "Ravencrest", "Tarren Mill",
                                                    "Kazzak"};
// Lines of an aura's custom code.
constexpr std::array<std::string_view, 10> CODE_LINES = {
    "function(allstates, event, ...)",
    "\tlocal unit = \"player\"",
    "\tif not UnitExists(unit) then return false end",
    "\tlocal health, maximum = UnitHealth(unit), UnitHealthMax(unit)",
    "\tallstates[\"\"] = {show = true, changed = true, progressType = \"static\"}",
    "\t\t-- a comment with a \\ and 'quotes'",
    "\treturn health / maximum < 0.35",
    "\tfor i = 1, 40 do local name = UnitBuff(unit, i) end",
    "\taura_env.last = GetTime()",
    "end",
};
constexpr std::array<std::string_view, 5> REGION_TYPES = {"icon", "aurabar", "text", "dynamicgroup",
                                                          "progresstexture"};

// A pronounceable word of two to four syllables, capitalised.
std::string made_up_word(Random& random) {
    // Two to four syllables. Every syllable starts with a lowercase ASCII letter, so capitalising
    // the first byte works. For example "ar" + "bel" becomes "Arbel".
    std::string word;
    const auto syllables = 2 + random.below(3);
    for (std::uint64_t i = 0; i < syllables; ++i)
        word += random.pick(SYLLABLES);
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// A spell or aura name of one to three words; nearly every one is distinct.
std::string made_up_name(Random& random) {
    std::string name = made_up_word(random);
    // Zero to two extra words. The first extra word is joined with ": " one time in four, for
    // example "Korfel: Dranar Isul".
    const auto words = random.below(3);
    for (std::uint64_t i = 0; i < words; ++i)
        name += (i == 0 && random.below(4) == 0 ? ": " : " ") + made_up_word(random);
    return name;
}

// Names that are all distinct, as the keys of one table the game writes are.
class DistinctNames {
  public:
    explicit DistinctNames(Random& random) : random_(random) {}
    // Draws names until one has not been returned before. The set keeps a copy of every name this
    // instance has returned.
    std::string next() {
        std::string name;
        do {
            name = made_up_name(random_);
        } while (!used_.insert(name).second);
        return name;
    }

  private:
    Random& random_;
    std::unordered_set<std::string> used_;
};

// How the game writes a float: 17 significant digits, so a short decimal of the addon's such as 0.1 or
// the time 1234.567 is written as its nearest double, in full.
std::string game_float(double value) {
    // For example, 0.1 is written as "0.10000000000000001". 40 bytes is enough for any %.17g
    // output.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Appends to the caller's string and draws values from the caller's generator. Depth is the number
// of leading tabs, and every value line ends with ",\n" as in the game's files.
class Writer {
  public:
    Writer(std::string& out, Random& random) : out_(out), random_(random) {}

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }
    // The name is inserted without escaping, so callers only pass names free of quotes and
    // backslashes.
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
    // Uses ten significant digits, shorter than game_float. For example 1234.5678901234 becomes
    // "1234.56789".
    void number(int depth, std::string_view name, double value) {
        key(depth, name);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.10g", value);
        out_ += buffer;
        out_ += ",\n";
    }
    // The value is inserted raw, so callers pass text that is already escaped, such as
    // custom_code() or NOTES.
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
    // A positive position adds the "-- [n]" remark the game writes after array items. 0 closes a
    // keyed table.
    void close(int depth, long long array_position = 0) {
        indent(depth);
        out_ += array_position > 0 ? "}, -- [" + std::to_string(array_position) + "]\n" : "},\n";
    }

    void real(int depth, std::string_view name, double value) {
        key(depth, name);
        out_ += game_float(value);
        out_ += ",\n";
    }
    void flag(int depth, std::string_view name, bool value) {
        key(depth, name);
        out_ += value ? "true,\n" : "false,\n";
    }
    // For example, item(3, 2, "true") writes three tabs, then "true, -- [2]".
    void item(int depth, long long position, std::string_view written) {
        indent(depth);
        out_ += written;
        out_ += ", -- [" + std::to_string(position) + "]\n";
    }
    void open_item(int depth) {
        indent(depth);
        out_ += "{\n";
    }
    void open_index(int depth, long long index) {
        indent(depth);
        out_ += "[" + std::to_string(index) + "] = {\n";
    }
    void empty(int depth, std::string_view name) {
        open(depth, name);
        close(depth);
    }
    // Colour components are single floats of n/255 that the game writes as doubles.
    void colour(int depth, std::string_view name) {
        open(depth, name);
        for (long long i = 1; i <= 4; ++i) {
            // The fourth component, alpha, is always 1. The others are a random n/255 computed in
            // float precision, so the 17-digit output shows the float's rounding.
            const float component = i == 4 ? 1.0F : static_cast<float>(random_.below(256)) / 255.0F;
            item(depth + 1, i, game_float(component));
        }
        close(depth);
    }
    std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

    // Code of a few lines, escaped as the game writes a string: a backslash before each backslash and
    // quote, and "\n" for each line break; tabs stay as they are.
    std::string custom_code() {
        // 3 to 42 lines drawn from CODE_LINES. For example, "player" in quotes becomes a
        // backslash-escaped quote on each side, and each line ends with a backslash and n rather
        // than a real line break.
        std::string code;
        const auto lines = 3 + random_.below(40);
        for (std::uint64_t i = 0; i < lines; ++i) {
            for (const char c : random_.pick(CODE_LINES)) {
                if (c == '\\' || c == '"') code += '\\';
                code += c;
            }
            code += "\\n";
        }
        return code;
    }

    void animation(int depth) {
        open(depth, "animation");
        for (const std::string_view phase : {"start", "main", "finish"}) {
            open(depth + 1, phase);
            integer(depth + 2, "easeStrength", 3);
            text(depth + 2, "type", random_.below(4) == 0 ? "preset" : "none");
            text(depth + 2, "duration_type", "seconds");
            text(depth + 2, "easeType", "none");
            close(depth + 1);
        }
        close(depth);
    }

    // 1 to 3 triggers. Each one's auranames and spellIds use the same count, so their positions
    // line up. The names come from the shared spell list and may repeat, which positional arrays
    // allow.
    void triggers(int depth, const std::vector<std::string>& spells) {
        open(depth, "triggers");
        const auto count = 1 + random_.below(3);
        for (std::uint64_t i = 1; i <= count; ++i) {
            open_item(depth + 1);
            open(depth + 2, "trigger");
            text(depth + 3, "type", random_.below(2) == 0 ? "aura2" : "unit");
            text(depth + 3, "unit", random_.below(2) == 0 ? "player" : "target");
            text(depth + 3, "debuffType", random_.below(2) == 0 ? "HELPFUL" : "HARMFUL");
            open(depth + 3, "auranames");
            const auto names = 1 + random_.below(4);
            for (std::uint64_t n = 1; n <= names; ++n)
                item(depth + 4, static_cast<long long>(n), quoted(spells[random_.below(spells.size())]));
            close(depth + 3);
            open(depth + 3, "spellIds");
            for (std::uint64_t n = 1; n <= names; ++n)
                item(depth + 4, static_cast<long long>(n), std::to_string(1000 + random_.below(450'000)));
            close(depth + 3);
            empty(depth + 3, "names");
            flag(depth + 3, "useName", true);
            text(depth + 3, "event", "Health");
            text(depth + 3, "subeventPrefix", "SPELL");
            text(depth + 3, "subeventSuffix", "_CAST_START");
            close(depth + 2);
            empty(depth + 2, "untrigger");
            close(depth + 1, static_cast<long long>(i));
        }
        integer(depth + 1, "activeTriggerMode", -10);
        text(depth + 1, "disjunctive", "any");
        close(depth);
    }

    void load(int depth) {
        open(depth, "load");
        // The class named in "single" is also the only key of "multi", so the two entries agree.
        const std::string_view single = random_.pick(CLASSES);
        open(depth + 1, "class");
        text(depth + 2, "single", single);
        open(depth + 2, "multi");
        flag(depth + 3, single, true);
        close(depth + 2);
        close(depth + 1);
        open(depth + 1, "spec");
        open(depth + 2, "multi");
        for (long long i = 1; i <= 3; ++i)
            item(depth + 3, i, random_.below(2) == 0 ? "true" : "false");
        close(depth + 2);
        close(depth + 1);
        open(depth + 1, "size");
        empty(depth + 2, "multi");
        close(depth + 1);
        flag(depth + 1, "use_combat", random_.below(2) == 0);
        close(depth);
    }

    void conditions(int depth) {
        open(depth, "conditions");
        // Zero to three conditions, each changing the colour property.
        const auto count = random_.below(4);
        for (std::uint64_t i = 1; i <= count; ++i) {
            open_item(depth + 1);
            open(depth + 2, "check");
            integer(depth + 3, "trigger", static_cast<long long>(1 + random_.below(3)));
            text(depth + 3, "variable", random_.below(2) == 0 ? "show" : "stacks");
            integer(depth + 3, "value", static_cast<long long>(random_.below(10)));
            close(depth + 2);
            open(depth + 2, "changes");
            open_item(depth + 3);
            colour(depth + 4, "value");
            text(depth + 4, "property", "color");
            close(depth + 3, 1);
            close(depth + 2);
            close(depth + 1, static_cast<long long>(i));
        }
        close(depth);
    }

    void sub_regions(int depth) {
        open(depth, "subRegions");
        open_item(depth + 1);
        text(depth + 2, "type", "subbackground");
        close(depth + 1, 1);
        // The background is always item 1, so the 0 to 3 text regions take positions i + 2.
        const auto texts = random_.below(4);
        for (std::uint64_t i = 0; i < texts; ++i) {
            open_item(depth + 1);
            text(depth + 2, "text_text", random_.below(2) == 0 ? "%p" : "%s");
            colour(depth + 2, "text_color");
            text(depth + 2, "type", "subtext");
            integer(depth + 2, "text_fontSize", static_cast<long long>(8 + random_.below(24)));
            real(depth + 2, "text_shadowXOffset", static_cast<double>(random_.below(200)) / 100.0);
            close(depth + 1, static_cast<long long>(i + 2));
        }
        close(depth);
    }

    void uid(int depth) {
        // 64 symbols, so each of the 11 characters takes one remainder below 64.
        static constexpr std::string_view DIGITS =
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz()";
        std::string value;
        for (int i = 0; i < 11; ++i)
            value += DIGITS[random_.below(DIGITS.size())];
        text(depth, "uid", value);
    }

    void aura(int depth, const std::string& name, const std::vector<std::string>& spells) {
        // The same name is used as the table's key and as its "id". About one aura in three also
        // gets customTriggerLogic.
        open(depth, name);
        animation(depth + 1);
        colour(depth + 1, "color");
        text(depth + 1, "customText", custom_code());
        if (random_.below(3) == 0) text(depth + 1, "customTriggerLogic", custom_code());
        text(depth + 1, "id", name);
        uid(depth + 1);
        text(depth + 1, "regionType", random_.pick(REGION_TYPES));
        real(depth + 1, "xOffset", static_cast<double>(random_.below(2'000'000)) / 1000.0 - 1000.0);
        real(depth + 1, "yOffset", static_cast<double>(random_.below(2'000'000)) / 1000.0 - 1000.0);
        real(depth + 1, "alpha", static_cast<double>(random_.below(100)) / 100.0);
        integer(depth + 1, "width", static_cast<long long>(16 + random_.below(300)));
        integer(depth + 1, "height", static_cast<long long>(16 + random_.below(100)));
        triggers(depth + 1, spells);
        load(depth + 1);
        conditions(depth + 1);
        sub_regions(depth + 1);
        empty(depth + 1, "authorOptions");
        text(depth + 1, "anchorFrameType", "SCREEN");
        flag(depth + 1, "desaturate", random_.below(2) == 0);
        close(depth);
    }

    // A player as the meter knows one: "Name-Realm", id and class.
    struct Player {
        std::string name;
        std::string id;
        // Views one of the static CLASSES entries, so it stays valid as long as the program runs.
        std::string_view class_name;
    };
    // Gives an id such as "Player-1234-00ABCDEF": %08llX pads the random part to eight hex digits.
    // Names are made-up words with a realm and can repeat across calls.
    Player player() {
        char id[40];
        std::snprintf(id, sizeof id, "Player-%u-%08llX", static_cast<unsigned>(1000 + random_.below(3000)),
                      static_cast<unsigned long long>(random_.below(0xFFFFFFFFu)));
        return {made_up_word(random_) + "-" + std::string(random_.pick(REALMS)), id, random_.pick(CLASSES)};
    }

    void spell(int depth, std::uint64_t id, const std::vector<std::string>& bosses) {
        // The table is keyed by the spell ID in brackets, "[id] = {", not by a quoted name.
        open_index(depth, static_cast<long long>(id));
        integer(depth + 1, "id", static_cast<long long>(id));
        const auto hits = 1 + random_.below(400);
        integer(depth + 1, "counter", static_cast<long long>(hits));
        // For example, 3 hits and a draw of 1,000,000 give a total of 300,000.
        real(depth + 1, "total", static_cast<double>(hits * random_.below(2'000'000)) / 10.0);
        for (const std::string_view name : {"n_min", "n_max", "c_min", "c_max", "n_amt", "c_amt"})
            integer(depth + 1, name, static_cast<long long>(random_.below(500'000)));
        // One bit among the lowest seven, so the values range from 1 to 64.
        integer(depth + 1, "spellschool", static_cast<long long>(1 << random_.below(7)));
        open(depth + 1, "targets");
        integer(depth + 2, bosses[random_.below(bosses.size())],
                static_cast<long long>(random_.below(9'000'000)));
        close(depth + 1);
        empty(depth + 1, "extra");
        close(depth);
    }

    void actor(int depth, long long position, const Player& who, double start,
               const std::vector<std::string>& bosses) {
        open_item(depth);
        text(depth + 1, "nome", who.name);
        text(depth + 1, "serial", who.id);
        text(depth + 1, "classe", who.class_name);
        real(depth + 1, "total", static_cast<double>(random_.below(900'000'000)) / 100.0);
        real(depth + 1, "total_without_pet", static_cast<double>(random_.below(900'000'000)) / 100.0);
        real(depth + 1, "start_time", start);
        real(depth + 1, "end_time", start + static_cast<double>(random_.below(600'000)) / 1000.0);
        integer(depth + 1, "last_event", static_cast<long long>(1'700'000'000 + random_.below(10'000'000)));
        empty(depth + 1, "pets");
        open(depth + 1, "targets");
        // Distinct, as every table's keys are.
        const auto targets = 1 + random_.below(3);
        // The targets are consecutive bosses wrapping around the list of 12. For example, first =
        // 11 with 3 targets gives bosses 11, 0 and 1. Three is fewer than 12, so no boss is
        // repeated.
        const auto first = random_.below(bosses.size());
        for (std::uint64_t i = 0; i < targets; ++i) {
            integer(depth + 2, bosses[(first + i) % bosses.size()],
                    static_cast<long long>(random_.below(1e9)));
        }
        close(depth + 1);
        open(depth + 1, "spells");
        integer(depth + 2, "tipo", 2);
        open(depth + 2, "_ActorTable");
        const auto spells = 3 + random_.below(25);
        for (std::uint64_t i = 0; i < spells; ++i)
            spell(depth + 3, 1000 + random_.below(450'000), bosses);
        close(depth + 2);
        close(depth + 1);
        close(depth, position);
    }

    // Writes two actor containers, with tipo 1 and 2. Each takes the first 5 to 24 players of the
    // roster, since below(25 - 5) is 0 to 19, so the roster needs more than five players.
    void segment(int depth, long long position, const std::vector<Player>& roster,
                 const std::vector<std::string>& bosses) {
        open_item(depth);
        const double start = 10'000.0 + static_cast<double>(random_.below(100'000'000)) / 1000.0;
        for (long long container = 1; container <= 2; ++container) {
            open_item(depth + 1);
            integer(depth + 2, "tipo", container);
            open(depth + 2, "_ActorTable");
            const auto actors = 5 + random_.below(roster.size() - 5);
            for (std::uint64_t i = 0; i < actors; ++i)
                actor(depth + 3, static_cast<long long>(i + 1), roster[i], start, bosses);
            close(depth + 2);
            close(depth + 1, container);
        }
        // The raid's damage per second through the fight and who took part, as the meter keeps them for its
        // charts: long sequences of positional numbers and texts, each item with its "-- [n]".
        open(depth + 1, "TimeData");
        // 500 to 2499 points. Every fourth point is written as an integer and the others as
        // thousandths in 17-digit form. For example, 12345678 at i = 4 is written "12345678", and
        // at i = 5 it is written as 12345.678 in full.
        const auto points = 500 + random_.below(2000);
        for (std::uint64_t i = 1; i <= points; ++i) {
            const auto damage = random_.below(90'000'000);
            item(depth + 2, static_cast<long long>(i),
                 i % 4 == 0 ? std::to_string(damage) : game_float(static_cast<double>(damage) / 1000.0));
        }
        close(depth + 1);
        open(depth + 1, "players");
        for (std::size_t i = 0; i < roster.size(); ++i)
            item(depth + 2, static_cast<long long>(i + 1), quoted(roster[i].name));
        close(depth + 1);
        real(depth + 1, "start_time", start);
        real(depth + 1, "end_time", start + static_cast<double>(random_.below(600'000)) / 1000.0);
        integer(depth + 1, "combat_id", position);
        open(depth + 1, "is_boss");
        text(depth + 2, "name", bosses[random_.below(bosses.size())]);
        integer(depth + 2, "id", static_cast<long long>(2000 + random_.below(1000)));
        text(depth + 2, "zone", random_.pick(ZONES));
        close(depth + 1);
        close(depth, position);
    }

    void session(int depth, long long position, long long start) {
        indent(depth);
        out_ += "{\n";
        integer(depth + 1, "start", start);
        integer(depth + 1, "stop", start + static_cast<long long>(random_.below(20000)));
        text(depth + 1, "zone", random_.pick(ZONES));
        integer(depth + 1, "xp", static_cast<long long>(random_.below(5'000'000)));
        // Spans -1,000,000 to 999,999, so some sessions lose money.
        integer(depth + 1, "money", static_cast<long long>(random_.below(2'000'000)) - 1'000'000);
        // Dividing by 997 gives decimals that rarely terminate, so the ten-digit formatting is
        // exercised.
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
        // The multiplier is odd, so multiplying by it modulo 2^32 is one-to-one. Character indexes
        // below 2^32 therefore get distinct eight-digit suffixes and distinct table keys.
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
            // Successive sessions start 3600 to 103,599 seconds apart.
            start += 3600 + static_cast<long long>(random_.below(100'000));
        }
        close(depth + 1);
        close(depth);
    }

    // A path segment as the game writes a list: each value on its own line with its position after it.
    void segment(int depth, long long position, long long time) {
        indent(depth);
        out_ += "{\n";
        // std::to_string formats a double with six decimals, so 1234.5 becomes "1234.500000". A
        // draw of 0 for the fourth value gives "-0.000000".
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
        // Writes items until the output reaches the target. Time rises by 0 to 29 each step, so it
        // never decreases but can repeat.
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

// The share of an addon file that its main table takes; its cache of names fills the rest.
constexpr double MAIN_TABLE_SHARE = 0.6;

void write_auras(std::string& out, Writer& writer, Random& random, std::size_t target_bytes) {
    // 2000 names used only as array values in triggers, so repeats among them are allowed.
    std::vector<std::string> spells(2000);
    for (std::string& name : spells)
        name = made_up_name(random);
    out += "\nWeakAurasSaved = {\n";
    writer.integer(1, "dbVersion", 76);
    writer.open(1, "displays");
    // For example, a target of 10,000,000 bytes gives 6,000,000 for the displays table. The spell
    // cache then fills the output up to the full target.
    const auto main_bytes = static_cast<std::size_t>(MAIN_TABLE_SHARE * static_cast<double>(target_bytes));
    DistinctNames auras(random);
    while (out.size() < main_bytes)
        writer.aura(2, auras.next(), spells);
    writer.close(1);
    writer.open(1, "spellCache");
    // A separate set from the aura names, so keys are distinct within each table but may repeat
    // across the two.
    DistinctNames cached(random);
    while (out.size() < target_bytes) {
        std::string ids;
        const auto count = 1 + random.below(3);
        for (std::uint64_t i = 0; i < count; ++i)
            ids += std::to_string(1000 + random.below(450'000)) + "=" +
                   std::to_string(130'000 + random.below(9000)) + ",";
        writer.text(2, cached.next(), ids);
    }
    writer.close(1);
    writer.open(1, "minimap");
    writer.flag(2, "hide", false);
    writer.close(1);
    out += "}\n";
}

void write_meter(std::string& out, Writer& writer, Random& random, std::size_t target_bytes) {
    std::vector<Writer::Player> roster(25);
    for (Writer::Player& who : roster)
        who = writer.player();
    std::vector<std::string> bosses(12);
    for (std::string& name : bosses)
        name = made_up_name(random);
    out += "\n_detalhes_database = {\n";
    writer.open(1, "tabela_historico");
    writer.open(2, "tabelas");
    const auto main_bytes = static_cast<std::size_t>(MAIN_TABLE_SHARE * static_cast<double>(target_bytes));
    for (long long position = 1; out.size() < main_bytes; ++position)
        writer.segment(3, position, roster, bosses);
    writer.close(2);
    writer.close(1);
    // Splits what is left between the two caches. For example, with a target of 10,000,000 and
    // output at 6,000,500, the school cache fills up to 8,000,250.
    const std::size_t spell_bytes = out.size() + (target_bytes - out.size()) / 2;
    writer.open(1, "spell_school_cache");
    DistinctNames spells(random);
    while (out.size() < spell_bytes)
        writer.integer(2, spells.next(), 1 << random.below(7));
    writer.close(1);
    writer.open(1, "player_guid_cache");
    while (out.size() < target_bytes) {
        const Writer::Player who = writer.player();
        writer.text(2, who.id, who.name);
    }
    writer.close(1);
    writer.real(1, "last_realversion", 158.0 + static_cast<double>(random.below(1000)) / 1000.0);
    out += "}\n";
}

// The stats shapes: one table of that shape's items, and the options.
void write_stats(std::string& out, Writer& writer, std::size_t target_bytes, FileShape shape) {
    out += "\nBrondalStatsDB = {\n";
    writer.integer(1, "dataVersion", 3);
    if (shape == FileShape::Characters) {
        writer.open(1, "characters");
        for (std::uint64_t i = 0; out.size() < target_bytes; ++i)
            writer.character(2, i);
    } else if (shape == FileShape::Segments) {
        writer.open(1, "pathSegments");
        writer.segments(2, target_bytes);
    } else {
        writer.open(1, "records");
        for (std::uint64_t i = 0; out.size() < target_bytes; ++i) {
            writer.open(2, "record" + std::to_string(i));
            writer.record(3, RECORD_LEVELS);
            writer.close(2);
        }
    }
    writer.close(1);
    out += "}\nBrondalStatsOptions = {\n";
    writer.text(1, "lastUpload", "2026-12-16");
    out += "}\n";
}

}  // namespace

std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed) {
    // A caller that gives no shape gets the Characters shape.
    return generate_saved_variables(target_bytes, seed, FileShape::Characters);
}

std::string generate_saved_variables(std::size_t target_bytes, std::uint64_t seed, FileShape shape) {
    std::string out;
    // One extra MiB leaves room for the last item and closing lines written past the target, so
    // the string usually does not reallocate.
    out.reserve(target_bytes + (1 << 20));
    Random random(seed);
    Writer writer(out, random);
    switch (shape) {
        case FileShape::Auras:
            write_auras(out, writer, random, target_bytes);
            break;
        case FileShape::Meter:
            write_meter(out, writer, random, target_bytes);
            break;
        case FileShape::Characters:
        case FileShape::Segments:
        case FileShape::Records:
            write_stats(out, writer, target_bytes, shape);
            break;
    }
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
        case FileShape::Auras:
            return "auras";
        case FileShape::Meter:
            return "meter";
    }
    // A value outside the listed shapes falls through to this return.
    return "";
}

}  // namespace brondal::bench
