#pragma once

// How values, keys and tables are laid out in a file's arena; what the parser and the table builder
// need to make them. Not part of the public interface.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "common/fatal.hpp"
#include "savedvars/arena.hpp"
#include "savedvars/value.hpp"

namespace brondal::savedvars::detail {

struct Access {
    using Layout = Table::Layout;

    static std::uint64_t word(Value value) { return value.word_; }
    static std::uint64_t tag(Value value) { return value.word_ >> Value::TAG_SHIFT; }
    static const char* pointer(Value value) {
        return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(value.word_ & Value::PAYLOAD_MASK));
    }
    static Value tagged(std::uint64_t tag, std::uint64_t payload) {
        Value value;
        value.word_ = tag << Value::TAG_SHIFT | payload;
        return value;
    }
    static Value tagged_pointer(std::uint64_t tag, const void* pointer) {
        const auto address = reinterpret_cast<std::uintptr_t>(pointer);
        if (address > Value::PAYLOAD_MASK) fatal("an arena address does not fit in 48 bits");
        return tagged(tag, address);
    }

    static Value bool_value(bool value) { return tagged(Value::BOOL_TAG, value ? 1 : 0); }
    static Value integer_value(Arena& arena, std::int64_t value) {
        // Integers of 48 bits (every timestamp and counter the game writes) need no box.
        constexpr std::int64_t SMALL_LIMIT = std::int64_t{1} << 47;
        if (value >= -SMALL_LIMIT && value < SMALL_LIMIT) {
            return tagged(Value::SMALL_INTEGER_TAG, static_cast<std::uint64_t>(value) & Value::PAYLOAD_MASK);
        }
        auto* box = arena.allocate_array<std::int64_t>(1);
        *box = value;
        return tagged_pointer(Value::BOXED_INTEGER_TAG, box);
    }
    static std::int64_t integer_of(Value value) {
        if (tag(value) == Value::SMALL_INTEGER_TAG) {
            return static_cast<std::int64_t>(value.word_ << (64 - Value::TAG_SHIFT)) >>
                   (64 - Value::TAG_SHIFT);
        }
        std::int64_t boxed;
        std::memcpy(&boxed, pointer(value), sizeof boxed);
        return boxed;
    }
    static Value number_value(double value) {
        Value result;
        // Every NaN becomes the positive quiet NaN, which keeps the tag space free.
        result.word_ = value != value ? 0x7FF8'0000'0000'0000u : std::bit_cast<std::uint64_t>(value);
        return result;
    }

    // A text lives in the arena as its 32-bit length followed by its bytes, unaligned.
    static const char* new_text(Arena& arena, std::string_view bytes) {
        return write_text(arena.allocate_array<char>(sizeof(std::uint32_t) + bytes.size()), bytes);
    }
    // A key text's record is preceded by its 32-bit hash with the file's seed of key texts, so that no
    // index hashes the text again.
    static const char* new_key_text(Arena& arena, std::string_view bytes, std::uint32_t hash) {
        char* hashed = arena.allocate_array<char>(sizeof hash + sizeof(std::uint32_t) + bytes.size());
        std::memcpy(hashed, &hash, sizeof hash);
        return write_text(hashed + sizeof hash, bytes);
    }
    static std::uint32_t key_text_hash(const char* record) {
        std::uint32_t hash;
        std::memcpy(&hash, record - sizeof hash, sizeof hash);
        return hash;
    }
    static const char* write_text(char* record, std::string_view bytes) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        std::memcpy(record, &length, sizeof length);
        if (!bytes.empty()) std::memcpy(record + sizeof length, bytes.data(), bytes.size());
        return record;
    }
    static std::string_view text_of_record(const char* record) {
        std::uint32_t length;
        std::memcpy(&length, record, sizeof length);
        return {record + sizeof length, length};
    }
    static Value text_value(const char* record) { return tagged_pointer(Value::STRING_TAG, record); }
    static Value table_value(const Table* table) { return tagged_pointer(Value::TABLE_TAG, table); }

    // Public keys are made on the fly from stored ones; texts of public keys may live anywhere.
    static Key integer_key(std::int64_t value) {
        Key key;
        key.kind_ = Key::Kind::Integer;
        key.bits_ = std::bit_cast<std::uint64_t>(value);
        return key;
    }
    static Key text_key(std::string_view text) {
        Key key;
        key.kind_ = Key::Kind::String;
        key.text_ = text.data();
        key.length_ = static_cast<std::uint32_t>(text.size());
        return key;
    }
    static Key bool_key(bool value) {
        Key key;
        key.kind_ = Key::Kind::Bool;
        key.bits_ = value ? 1 : 0;
        return key;
    }
    static Key float_key(double value) {
        Key key;
        key.kind_ = Key::Kind::Number;
        key.bits_ = std::bit_cast<std::uint64_t>(value);
        return key;
    }
    // The word that the hash and equality use for every kind but texts.
    static std::uint64_t bits(const Key& key) { return key.bits_; }

    // A stored key is a value of the key's kind. Equal integers have the same word (boxed only when
    // wider than 48 bits); equal texts share a record when the interner had room for them, and every key
    // text is a key text record.
    static Key key_of(Value stored) {
        switch (stored.kind()) {
            case Value::Kind::Integer:
                return integer_key(integer_of(stored));
            case Value::Kind::String:
                return text_key(text_of_record(pointer(stored)));
            case Value::Kind::Bool:
                return bool_key(stored.word_ & 1);
            default:
                return float_key(std::bit_cast<double>(stored.word_));
        }
    }
    static bool same_stored_key(Value a, Value b) {
        if (a.word_ == b.word_) return true;
        if (tag(a) != tag(b)) return false;
        if (tag(a) == Value::BOXED_INTEGER_TAG) return integer_of(a) == integer_of(b);
        return tag(a) == Value::STRING_TAG && text_of_record(pointer(a)) == text_of_record(pointer(b));
    }
    // A word that equal stored keys share: the word itself, a boxed integer's value, or a text's length
    // and first bytes.
    static std::uint64_t key_signature(Value key) {
        if (tag(key) == Value::BOXED_INTEGER_TAG) return static_cast<std::uint64_t>(integer_of(key));
        if (tag(key) != Value::STRING_TAG) return key.word_;
        const std::string_view text = text_of_record(pointer(key));
        std::uint64_t first = 0;
        std::memcpy(&first, text.data(), std::min<std::size_t>(text.size(), sizeof first));
        return first ^ (std::uint64_t{text.size()} << 56);
    }

    static Table* new_table(Arena& arena) {
        return new (arena.allocate(sizeof(Table), alignof(Table))) Table;
    }
    static void set_layout(Table& table, const Value* values, const Value* keys, std::uint32_t size,
                           Layout layout, std::uint8_t index_bits) {
        table.values_ = values;
        table.keys_ = keys;
        table.size_ = size;
        table.layout_ = layout;
        table.index_bits_ = index_bits;
    }

    static SavedVariables new_file(std::size_t memory_budget, std::pmr::memory_resource& memory,
                                   std::size_t expected_bytes) {
        SavedVariables file;
        file.arena_ = std::make_unique<Arena>(memory_budget, memory, expected_bytes);
        return file;
    }
    static void set_text_bytes(SavedVariables& file, std::size_t text_bytes) {
        file.text_bytes_ = text_bytes;
    }
    static Arena& arena(SavedVariables& file) { return *file.arena_; }
    static std::vector<SavedVariables::Global>& globals(SavedVariables& file) { return file.globals_; }
    static void add_global(SavedVariables& file, std::string_view name, Value value) {
        file.globals_.push_back({name, value});
    }
};

}  // namespace brondal::savedvars::detail
