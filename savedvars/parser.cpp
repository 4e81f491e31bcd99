#include "savedvars/parser.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory_resource>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/fatal.hpp"
#include "common/utf8.hpp"
#include "savedvars/access.hpp"
#include "savedvars/characters.hpp"
#include "savedvars/interner.hpp"
#include "savedvars/number.hpp"
#include "savedvars/strings.hpp"
#include "savedvars/table_builder.hpp"
#include "savedvars/text_window.hpp"

namespace brondal::savedvars {

using detail::Access;

namespace {

// Keeps every text length and entry count of one file within 32 bits, even after invalid bytes have
// grown threefold into U+FFFD.
constexpr std::size_t MAX_INPUT_BYTES = std::size_t{1} << 30;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Files of addons with many distinct keys (names of spells, auras or players) have about one per line.
constexpr std::size_t EXPECTED_TEXT_BYTES_PER_KEY = 128;
// The field stack starts with room for a flat table of one field per short line, so that it seldom grows
// (each growth is a copy to fresh pages). At most 1 MiB at first, which fits in a large file's scratch
// block beside the interner's slots.
constexpr std::size_t EXPECTED_TEXT_BYTES_PER_FIELD = 32;
constexpr std::size_t MIN_FIRST_FIELDS = 16;
constexpr std::size_t MAX_FIRST_FIELDS = std::size_t{1} << 16;
// A large file's scratch memory starts as one block of a huge page, whose first touch costs one fault
// where small pages would cost hundreds.
constexpr std::size_t LARGE_TEXT_BYTES = std::size_t{1} << 20;
constexpr std::size_t LARGE_SCRATCH_BYTES = std::size_t{2} << 20;
constexpr std::size_t SMALL_SCRATCH_BYTES = std::size_t{64} << 10;

// What one parse needs only while it runs: a first block from `memory`, then more from it when that runs
// out; all of it is given back at once.
class Scratch {
  public:
    Scratch(std::size_t bytes, std::pmr::memory_resource& memory)
        : memory_(memory), bytes_(bytes), block_(memory.allocate(bytes)), resource_(block_, bytes, &memory) {}
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        resource_.release();
        memory_.deallocate(block_, bytes_);
    }
    std::pmr::memory_resource& resource() { return resource_; }

  private:
    std::pmr::memory_resource& memory_;
    std::size_t bytes_;
    void* block_;
    std::pmr::monotonic_buffer_resource resource_;
};

// The field stack's memory: its first block from the scratch memory, whose huge page is committed whole
// anyway, and each larger one from `memory`, given back as the stack grows on.
class FieldMemory final : public std::pmr::memory_resource {
  public:
    FieldMemory(std::pmr::memory_resource& scratch, std::pmr::memory_resource& memory)
        : scratch_(scratch), memory_(memory) {}

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (first_block_ != nullptr) return memory_.allocate(bytes, alignment);
        first_block_ = scratch_.allocate(bytes, alignment);
        return first_block_;
    }
    void do_deallocate(void* data, std::size_t bytes, std::size_t alignment) override {
        // The scratch memory gives its block back with the rest.
        if (data != first_block_) memory_.deallocate(data, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::pmr::memory_resource& scratch_;
    std::pmr::memory_resource& memory_;
    void* first_block_ = nullptr;
};

// A window that nears its end reads on before the next token, so that only tokens longer than this
// are ever read again from their start.
constexpr std::ptrdiff_t LOOKAHEAD_BYTES = std::ptrdiff_t{64} << 10;

void refuse_beyond_max_input(std::size_t text_bytes) {
    if (text_bytes > MAX_INPUT_BYTES)
        fatal("a SavedVariables text larger than 1 GiB was handed to the parser");
}

std::uint64_t random_seed() {
    try {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
        // Without a random source the index is still correct, only easier to predict.
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

class Parser {
  public:
    // `source`, if any, is the window's. What the parse needs only while it runs comes from `scratch`
    // and `memory`, sized for a text of about `text_bytes`.
    Parser(TextWindow& window, TextSource* source, SavedVariables& file, std::pmr::memory_resource& memory,
           std::pmr::memory_resource& scratch, std::size_t text_bytes)
        : window_(window),
          source_(source),
          cursor_(window.begin()),
          end_(window.end()),
          file_(file),
          arena_(Access::arena(file)),
          builder_(random_seed()),
          interner_(builder_.text_seed(), scratch, text_bytes / EXPECTED_TEXT_BYTES_PER_KEY),
          field_memory_(scratch, memory),
          fields_(&field_memory_) {
        // Charged as its growth is.
        const std::size_t first_fields =
            std::clamp(text_bytes / EXPECTED_TEXT_BYTES_PER_FIELD, MIN_FIRST_FIELDS, MAX_FIRST_FIELDS);
        arena_.charge(first_fields * sizeof(Field));
        fields_.reserve(first_fields);
    }

    // Reads every statement; false when the text does not parse, with `error()` telling why.
    bool parse_file();
    ParseError error() const;

  private:
    bool fail(std::string message, const char* at) {
        error_message_ = std::move(message);
        error_place_ = window_.place(at);
        return false;
    }

    // Reads on in the text, keeping it from `keep` on (and from the pinned place, if any); every pointer
    // into the window that the parser holds moves with it. False at the end of the text.
    bool read_on(const char*& keep);

    // Leaves the cursor at a byte that is neither space nor comment, or at the end of the text.
    bool skip_space() {
        if (end_ - cursor_ < LOOKAHEAD_BYTES && window_.has_more()) read_on(cursor_);
        skip_blanks();
        return cursor_ == end_ || *cursor_ != '-' || skip_comments();
    }
    void skip_blanks() {
        do {
            // The game indents with runs of tabs, skipped a word at a time.
            while (cursor_ < end_ && is_ascii_space(*cursor_)) {
                cursor_ = *cursor_ == '\t' ? skip_run(cursor_ + 1, end_, '\t') : cursor_ + 1;
            }
        } while (cursor_ == end_ && read_on(cursor_));
    }
    // Skips comments and the space after them, from a "-" on.
    bool skip_comments();
    // From a name's first byte on.
    std::string_view read_name();
    bool expect(char byte) {
        if (cursor_ < end_ && *cursor_ == byte) {
            ++cursor_;
            return true;
        }
        return expected(byte);
    }
    // Fails with the message for a missing byte.
    bool expected(char byte);
    // With `key_text`, a text value is interned: it is about to be a table key.
    bool parse_value(Value& out, bool key_text = false);
    bool parse_short_string(Value& out, bool key_text);
    bool parse_number(Value& out);
    bool parse_table(Value& out);
    bool at_long_bracket();
    bool read_long_bracket(std::string_view& content);
    bool at_field_name();
    bool table_key(Value value, Value& out);
    // Charges the growth of a vector the parse fills, before it grows.
    template <typename Vector>
    void charge_growth(Vector& vector) {
        if (vector.size() < vector.capacity()) return;
        const std::size_t grown = std::max<std::size_t>(16, vector.capacity() * 2);
        arena_.charge((grown - vector.capacity()) * sizeof(typename Vector::value_type));
        vector.reserve(grown);
    }
    // Makes the text value of `bytes`, replacing invalid UTF-8 when `maybe_invalid`.
    Value text_value(std::string_view bytes, bool key_text, bool maybe_invalid);
    // Kept apart so that valid texts make no string of their own.
    Value replaced_text_value(std::string_view bytes, bool key_text);

    TextWindow& window_;
    TextSource* source_;
    const char* cursor_;
    const char* end_;
    // A place that a lookahead comes back to, kept in the window until then.
    const char* pin_ = nullptr;
    SavedVariables& file_;
    Arena& arena_;
    TableBuilder builder_;
    Interner interner_;
    std::size_t depth_ = 0;
    // The fields of every open table constructor, innermost last. A file of many tiny values makes this
    // stack its largest block, so it comes from the parse's memory too.
    FieldMemory field_memory_;
    std::pmr::vector<Field> fields_;
    // The bytes of a string with escapes, before their UTF-8 check.
    std::string buffer_;
    std::string error_message_;
    TextPlace error_place_;
};

bool Parser::read_on(const char*& keep) {
    const auto offset = [&](const char* at) {
        return window_.forgotten() + static_cast<std::size_t>(at - window_.begin());
    };
    const std::size_t cursor_at = offset(cursor_);
    const std::size_t keep_at = offset(keep);
    const std::size_t pin_at = pin_ != nullptr ? offset(pin_) : 0;
    const bool read = window_.read_on(pin_ != nullptr && pin_ < keep ? pin_ : keep);
    const auto pointer = [&](std::size_t at) { return window_.begin() + (at - window_.forgotten()); };
    cursor_ = pointer(cursor_at);
    keep = pointer(keep_at);
    if (pin_ != nullptr) pin_ = pointer(pin_at);
    end_ = window_.end();
    if (!read) return false;
    refuse_beyond_max_input(window_.text_size());
    // A text that turns out longer than expected may need more.
    if (source_ != nullptr) arena_.raise_budget(parse_memory_budget(source_->expected_size()));
    return true;
}

bool Parser::parse_file() {
    while (end_ - cursor_ < static_cast<std::ptrdiff_t>(BYTE_ORDER_MARK.size()) && read_on(cursor_)) {
    }
    if (std::string_view(cursor_, static_cast<std::size_t>(end_ - cursor_)).starts_with(BYTE_ORDER_MARK)) {
        cursor_ += BYTE_ORDER_MARK.size();
    }
    while (true) {
        if (!skip_space()) return false;
        if (cursor_ == end_) return true;
        if (!is_name_start(*cursor_)) return fail("expected a variable name", cursor_);
        // Copied before the value is read, which may move the window.
        const std::string_view name = arena_.copy(read_name());
        Value value;
        if (!skip_space() || !expect('=') || !parse_value(value)) return false;
        charge_growth(Access::globals(file_));
        Access::add_global(file_, name, value);
        if (!skip_space()) return false;
        if (cursor_ < end_ && *cursor_ == ';') ++cursor_;
    }
}

ParseError Parser::error() const {
    return {error_message_, error_place_.line, error_place_.column};
}

bool Parser::skip_comments() {
    while (true) {
        while (end_ - cursor_ < 2 && read_on(cursor_)) {
        }
        if (end_ - cursor_ < 2 || cursor_[0] != '-' || cursor_[1] != '-') return true;
        cursor_ += 2;
        if (at_long_bracket()) {
            std::string_view comment;
            if (!read_long_bracket(comment)) return fail("unterminated long comment", cursor_);
        } else {
            do {
                cursor_ = find_line_feed(cursor_, end_);
            } while (cursor_ == end_ && read_on(cursor_));
        }
        skip_blanks();
    }
}

bool Parser::at_long_bracket() {
    // Looked at without moving the cursor; the run of "=" may go on beyond the window.
    while (true) {
        if (cursor_ < end_) {
            if (*cursor_ != '[') return false;
            const char* p = cursor_ + 1;
            while (p < end_ && *p == '=')
                ++p;
            if (p < end_) return *p == '[';
        }
        if (!read_on(cursor_)) return false;
    }
}

bool Parser::read_long_bracket(std::string_view& content) {
    // Unmoved when it fails, so the cursor stays at its opening.
    while (!savedvars::read_long_bracket(cursor_, end_, content)) {
        if (!read_on(cursor_)) return false;
    }
    return true;
}

std::string_view Parser::read_name() {
    const char* start = cursor_;
    do {
        while (cursor_ < end_ && is_name_byte(*cursor_))
            ++cursor_;
    } while (cursor_ == end_ && read_on(start));
    return {start, static_cast<std::size_t>(cursor_ - start)};
}

bool Parser::expected(char expected) {
    std::string message = "expected `";
    message += expected;
    message += "`, found ";
    if (cursor_ < end_) {
        message += '`';
        message += shown_byte(*cursor_);
        message += '`';
    } else {
        message += "end of file";
    }
    return fail(std::move(message), cursor_);
}

bool Parser::parse_value(Value& out, bool key_text) {
    if (!skip_space()) return false;
    if (cursor_ == end_) return fail("unexpected end of file, expected a value", cursor_);
    const char c = *cursor_;
    if (c == '"' || c == '\'') return parse_short_string(out, key_text);
    if (c == '-' || c == '.' || is_ascii_digit(c)) return parse_number(out);
    if (c == '{') return parse_table(out);
    if (c == '[' && at_long_bracket()) {
        std::string_view content;
        if (!read_long_bracket(content)) return fail("unterminated long string", cursor_);
        out = text_value(content, key_text, true);
        return true;
    }
    if (is_name_start(c)) {
        const std::string_view name = read_name();
        const char* start = name.data();
        if (name == "nil") {
            out = Value();
        } else if (name == "true" || name == "false") {
            out = Access::bool_value(name == "true");
        } else if (name == "inf" || name == "nan") {
            // The number reader knows both words; it reads them again from the name's start.
            cursor_ = start;
            return parse_number(out);
        } else {
            return fail("unexpected identifier `" + std::string(name) + "`", start);
        }
        return true;
    }
    return fail("unexpected character `" + shown_byte(c) + "`", cursor_);
}

Value Parser::text_value(std::string_view bytes, bool key_text, bool maybe_invalid) {
    if (maybe_invalid && !is_valid_utf8(bytes)) return replaced_text_value(bytes, key_text);
    return Access::text_value(key_text ? interner_.intern(arena_, bytes) : Access::new_text(arena_, bytes));
}

Value Parser::replaced_text_value(std::string_view bytes, bool key_text) {
    return text_value(to_utf8_lossy(bytes), key_text, false);
}

bool Parser::parse_short_string(Value& out, bool key_text) {
    const char* open = cursor_;
    std::string_view bytes;
    bool maybe_invalid = false;
    StringResult result;
    // A string that fails may only have run out of window; it is read again with more, and once more
    // after the text has ended, which may have moved what the failure points at.
    for (bool more = true;
         (result = read_short_string(cursor_, end_, buffer_, bytes, maybe_invalid)).status !=
             StringResult::Status::Ok &&
         more;) {
        more = read_on(open);
        cursor_ = open;
        maybe_invalid = false;
    }
    switch (result.status) {
        case StringResult::Status::Ok:
            out = text_value(bytes, key_text, maybe_invalid);
            return true;
        case StringResult::Status::Unterminated:
            return fail("unterminated string", open);
        case StringResult::Status::InvalidHexEscape:
            return fail("invalid \\x escape", result.at);
        case StringResult::Status::DecimalEscapeTooLarge:
            return fail("decimal escape is too large", result.at);
        case StringResult::Status::InvalidEscape:
            return fail("invalid escape `\\" + shown_byte(result.escape) + "`", result.at);
    }
    return false;
}

bool Parser::parse_number(Value& out) {
    const char* start = cursor_;
    NumberResult result;
    // A number that reaches the end of the window may go on beyond it; it is read again with more, and
    // once more after the text has ended, which may have moved what a failure points at.
    for (bool more = true;
         ((result = read_number(cursor_, end_, arena_, out)).status != NumberResult::Status::Ok ||
          cursor_ == end_) &&
         more;) {
        more = read_on(start);
        cursor_ = start;
    }
    switch (result.status) {
        case NumberResult::Status::Ok:
            return true;
        case NumberResult::Status::ExpectedNumber:
            return fail("expected a number", start);
        case NumberResult::Status::InvalidHex:
            return fail("invalid hex number", start);
        case NumberResult::Status::InvalidNumber:
            return fail("invalid number `" + std::string(result.digits) + "`", start);
    }
    return false;
}

// A name followed by "=" (and not "=="), looked at without moving the cursor.
bool Parser::at_field_name() {
    pin_ = cursor_;
    read_name();
    // A fault while skipping is met again when the field is read.
    const bool skipped = skip_space();
    if (skipped && end_ - cursor_ == 1) read_on(cursor_);
    const bool result =
        skipped && cursor_ < end_ && *cursor_ == '=' && (end_ - cursor_ == 1 || cursor_[1] != '=');
    cursor_ = pin_;
    pin_ = nullptr;
    return result;
}

bool Parser::table_key(Value value, Value& out) {
    switch (value.kind()) {
        case Value::Kind::Nil:
            return fail("a table key can't be nil", cursor_);
        case Value::Kind::Table:
            return fail("a table can't be used as a table key", cursor_);
        case Value::Kind::Number: {
            if (value.as_number() != value.as_number()) return fail("a table key can't be NaN", cursor_);
            const Key key = Key::from_float(value.as_number());
            out = key.is_integer() ? Access::integer_value(arena_, key.as_integer()) : value;
            return true;
        }
        case Value::Kind::String:  // interned when it was read, as a key text
        case Value::Kind::Integer:
        case Value::Kind::Bool:
            out = value;
            return true;
    }
    return false;
}

bool Parser::parse_table(Value& out) {
    const char* open = cursor_;
    if (++depth_ > MAX_TABLE_DEPTH) return fail("tables are nested too deeply", open);
    ++cursor_;
    const std::size_t base = fields_.size();
    std::int64_t position = 1;
    // Stays true while the keys are 1, 2, 3... in order with no nil value.
    bool sequential = true;
    while (true) {
        if (!skip_space()) return false;
        if (cursor_ == end_) return parse_value(out);
        if (*cursor_ == '}') break;
        Value key;
        Value value;
        if (*cursor_ == '[' && !at_long_bracket()) {
            ++cursor_;
            Value key_value;
            // The game writes ["key"] = value; that exact form skips the general steps, with the same
            // result.
            const bool quoted = cursor_ < end_ && *cursor_ == '"';
            if (!(quoted ? parse_short_string(key_value, true) : parse_value(key_value, true))) return false;
            if (end_ - cursor_ >= 3 && std::memcmp(cursor_, "] =", 3) == 0) {
                cursor_ += 3;
            } else if (!skip_space() || !expect(']') || !skip_space() || !expect('=')) {
                return false;
            }
            if (!table_key(key_value, key) || !parse_value(value)) return false;
        } else if (is_name_start(*cursor_) && at_field_name()) {
            // Interned before the value is read, which may move the window.
            key = Access::text_value(interner_.intern(arena_, read_name()));
            if (!skip_space() || !expect('=') || !parse_value(value)) return false;
        } else {
            if (!parse_value(value)) return false;
            key = Access::integer_value(arena_, position++);
        }
        const auto next_position = static_cast<std::int64_t>(fields_.size() - base) + 1;
        sequential = sequential && !value.is_nil() &&
                     Access::word(key) == Access::word(Access::integer_value(arena_, next_position));
        charge_growth(fields_);
        fields_.push_back({key, value});
        if (!skip_space()) return false;
        if (cursor_ < end_ && (*cursor_ == ',' || *cursor_ == ';')) {
            ++cursor_;
            continue;
        }
        if (cursor_ < end_ && *cursor_ == '}') break;
        return expect('}');
    }
    ++cursor_;
    --depth_;
    const std::span<const Field> fields(fields_.data() + base, fields_.size() - base);
    out = Access::table_value(builder_.build(arena_, fields, sequential));
    fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(base), fields_.end());
    return true;
}

}  // namespace

std::string ParseError::to_text() const {
    return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::size_t parse_memory_budget(std::size_t text_bytes) {
    if (text_bytes > MAX_PARSE_MEMORY_BUDGET / PARSE_MEMORY_PER_TEXT_BYTE) return MAX_PARSE_MEMORY_BUDGET;
    return std::clamp(text_bytes * PARSE_MEMORY_PER_TEXT_BYTE, MIN_PARSE_MEMORY_BUDGET,
                      MAX_PARSE_MEMORY_BUDGET);
}

Expected<SavedVariables, ParseError> parse(std::string_view text) {
    return parse(text, parse_memory_budget(text.size()));
}

namespace {

// Game files take about half their text's size in values.
constexpr std::size_t EXPECTED_TEXT_BYTES_PER_VALUE_BYTE = 2;

template <typename MakeWindow>
Expected<SavedVariables, ParseError> parse_window(MakeWindow make_window, TextSource* source,
                                                  std::size_t text_bytes, std::size_t memory_budget,
                                                  std::pmr::memory_resource& memory) {
    // Everything the parse allocated is dropped on the way out.
    try {
        TextWindow window = make_window();
        SavedVariables file =
            Access::new_file(memory_budget, memory, text_bytes / EXPECTED_TEXT_BYTES_PER_VALUE_BYTE);
        // Made after the window, which has the source's first piece, and with it what the source can spare.
        std::pmr::memory_resource* scratch = source != nullptr ? source->spare_memory() : nullptr;
        std::optional<Scratch> own_scratch;
        if (scratch == nullptr) {
            scratch =
                &own_scratch
                     .emplace(text_bytes >= LARGE_TEXT_BYTES ? LARGE_SCRATCH_BYTES : SMALL_SCRATCH_BYTES,
                              memory)
                     .resource();
        }
        Parser parser(window, source, file, memory, *scratch, text_bytes);
        if (!parser.parse_file()) return Unexpected(parser.error());
        Access::set_text_bytes(file, window.text_size());
        return file;
    } catch (const ParseMemoryExhausted&) {
    } catch (const std::bad_alloc&) {
    }
    return Unexpected(ParseError{std::string(PARSE_TOO_LARGE), 0, 0, true});
}

}  // namespace

Expected<SavedVariables, ParseError> parse(std::string_view text, std::size_t memory_budget,
                                           std::pmr::memory_resource& memory) {
    refuse_beyond_max_input(text.size());
    return parse_window([&] { return TextWindow(text); }, nullptr, text.size(), memory_budget, memory);
}

Expected<SavedVariables, ParseError> parse(TextSource& source, std::pmr::memory_resource& memory) {
    const std::size_t expected = source.expected_size();
    return parse_window([&] { return TextWindow(source); }, &source, expected, parse_memory_budget(expected),
                        memory);
}

}  // namespace brondal::savedvars
