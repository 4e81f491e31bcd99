#pragma once

// The value model of a parsed SavedVariables file. Everything a parse produces lives in memory owned by
// its `SavedVariables`: `Value`, `Key` and `Table` are small read-only handles into it and stay valid as
// long as that `SavedVariables` does (like std::string_view over a string).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brondal::savedvars {

class Table;
class Arena;

namespace detail {
struct Access;
}

class Key {
  public:
    enum class Kind : std::uint8_t { Integer, String, Bool, Number };

    static Key integer(std::int64_t value);
    // The text is borrowed: the key must not outlive it.
    static Key string(std::string_view text);
    static Key boolean(bool value);
    // A finite whole float below 9e15 in magnitude becomes an integer key; any other float (not NaN)
    // stays a float key compared by its bit pattern.
    static Key from_float(double value);

    Kind kind() const { return kind_; }
    bool is_integer() const { return kind_ == Kind::Integer; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::Number; }

    // Each accessor is valid only for its own kind; another kind is a fatal error.
    std::int64_t as_integer() const;
    std::string_view as_string() const;
    bool as_bool() const;
    double as_number() const;

    // The key as a JSON object member name.
    std::string to_text() const;

    friend bool operator==(const Key& a, const Key& b);

  private:
    friend struct detail::Access;
    Key() = default;

    // Integers, booleans (0 or 1) and float bit patterns in `bits_`; texts in `text_` and `length_`.
    union {
        std::uint64_t bits_ = 0;
        const char* text_;
    };
    std::uint32_t length_ = 0;
    Kind kind_ = Kind::Integer;
};

// One word per value: a float is its own bit pattern; every other kind is tagged in the negative quiet
// NaN space, which no parsed float uses (the parser makes only the positive quiet NaN).
class Value {
  public:
    enum class Kind : std::uint8_t { Nil, Bool, Integer, Number, String, Table };

    // Nil.
    Value() = default;

    Kind kind() const {
        const std::uint64_t tag = word_ >> TAG_SHIFT;
        if (tag < NIL_TAG || tag > TABLE_TAG) return Kind::Number;
        constexpr Kind KINDS[] = {Kind::Nil,     Kind::Bool,   Kind::Integer,
                                  Kind::Integer, Kind::String, Kind::Table};
        return KINDS[tag - NIL_TAG];
    }
    bool is_nil() const { return kind() == Kind::Nil; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_integer() const { return kind() == Kind::Integer; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_table() const { return kind() == Kind::Table; }

    // Each accessor is valid only for its own kind; another kind is a fatal error.
    bool as_bool() const;
    std::int64_t as_integer() const;
    double as_number() const;
    std::string_view as_string() const;
    const Table& as_table() const;

    // Objects come out with their members sorted by key; see Table::to_json.
    nlohmann::json to_json() const;

  private:
    friend struct detail::Access;

    // The top 16 bits tell the kind; the low 48 bits hold a boolean, an integer of 48 bits, or a pointer
    // into the file's arena (a boxed wider integer, a length-prefixed text, a table).
    static constexpr int TAG_SHIFT = 48;
    static constexpr std::uint64_t NIL_TAG = 0xFFF9;
    static constexpr std::uint64_t BOOL_TAG = 0xFFFA;
    static constexpr std::uint64_t SMALL_INTEGER_TAG = 0xFFFB;
    static constexpr std::uint64_t BOXED_INTEGER_TAG = 0xFFFC;
    static constexpr std::uint64_t STRING_TAG = 0xFFFD;
    static constexpr std::uint64_t TABLE_TAG = 0xFFFE;
    static constexpr std::uint64_t PAYLOAD_MASK = (std::uint64_t{1} << TAG_SHIFT) - 1;

    std::uint64_t word_ = NIL_TAG << TAG_SHIFT;
};

// A table's entries in insertion order, keys unique, never a nil value.
class Table {
  public:
    struct Entry {
        Key key;
        const Value& value;
    };

    // A random-access view of the entries; the values it hands out are references into the table.
    class Entries {
      public:
        class iterator {
          public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;

            iterator() = default;
            Entry operator*() const { return table_->entry(position_); }
            iterator& operator++() {
                ++position_;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++position_;
                return before;
            }
            friend bool operator==(const iterator& a, const iterator& b) {
                return a.position_ == b.position_;
            }

          private:
            friend class Entries;
            iterator(const Table* table, std::size_t position) : table_(table), position_(position) {}
            const Table* table_ = nullptr;
            std::size_t position_ = 0;
        };

        std::size_t size() const { return table_->size(); }
        bool empty() const { return table_->size() == 0; }
        Entry operator[](std::size_t position) const { return table_->entry(position); }
        iterator begin() const { return iterator(table_, 0); }
        iterator end() const { return iterator(table_, table_->size()); }

      private:
        friend class Table;
        explicit Entries(const Table* table) : table_(table) {}
        const Table* table_;
    };

    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    std::size_t size() const { return size_; }
    Entries entries() const { return Entries(this); }
    // The entry at `position` (below size()).
    Entry entry(std::size_t position) const;

    // The position of the key's entry.
    std::optional<std::size_t> find(const Key& key) const;

    // The value under the text key; a text never finds an integer key.
    const Value* get(std::string_view key) const;
    // The value under the integer key.
    const Value* get_index(std::int64_t key) const;
    // An integer, or a finite whole float saturated to 64 bits.
    std::optional<std::int64_t> get_integer(std::string_view key) const;
    // A float, or an integer as the nearest float; only finite results.
    std::optional<double> get_number(std::string_view key) const;
    std::optional<std::string> get_string(std::string_view key) const;

    // The values under the keys 1..size() when the table holds exactly those keys; an empty table gives
    // an empty list.
    std::optional<std::vector<const Value*>> sequence() const;

    // A non-empty sequence becomes an array, anything else an object whose members are sorted by key
    // text (the last entry wins where keys of different kinds print the same).
    nlohmann::json to_json() const;

  private:
    friend struct detail::Access;
    Table() = default;

    enum class Layout : std::uint8_t { Sequence, Keyed, Indexed };

    // The values, and a keyed table's keys encoded as values; an indexed table's index follows its keys:
    // its seeds, then open-addressing slots of entry positions. Tables with the same keys in the same
    // order (the records of one kind a game file repeats) share their keys and index. A sequence (keys
    // 1..n in order) stores no keys, and small tables are searched without an index.
    const Value* values_ = nullptr;
    const Value* keys_ = nullptr;
    std::uint32_t size_ = 0;
    Layout layout_ = Layout::Sequence;
    std::uint8_t index_bits_ = 0;
};

// The parsed contents of one SavedVariables file.
class SavedVariables {
  public:
    struct Global {
        std::string_view name;
        Value value;
    };

    SavedVariables();
    SavedVariables(SavedVariables&&) noexcept;
    SavedVariables& operator=(SavedVariables&&) noexcept;
    ~SavedVariables();

    // The value of the last assignment to the name, or null when it was never assigned.
    const Value* global(std::string_view name) const;
    // Every assignment in file order, repeats included.
    std::span<const Global> globals() const { return globals_; }

    // The size of the text it was parsed from.
    std::size_t text_bytes() const { return text_bytes_; }

  private:
    friend struct detail::Access;

    std::unique_ptr<Arena> arena_;
    std::vector<Global> globals_;
    std::size_t text_bytes_ = 0;
};

}  // namespace brondal::savedvars
