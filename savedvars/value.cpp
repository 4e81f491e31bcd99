/*
 * Builds keys, reads the kind-checked contents of keys and values, and answers table lookups for
 * all three table layouts. Key::from_float turns small whole floats into integer keys, so 2.0
 * reaches the entry stored under 2. Every lookup goes through Table::find: get and get_index build
 * a key for it, and the typed getters convert what get returns. A sequence derives the position
 * from the key, a keyed table scans its keys, and an indexed table probes a hash index stored
 * after its keys.
 */
#include "savedvars/value.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/fatal.hpp"
#include "common/numeric.hpp"
#include "savedvars/access.hpp"
#include "savedvars/arena.hpp"
#include "savedvars/key_hash.hpp"

namespace brondal::savedvars {

using detail::Access;

namespace {

// Keys above this magnitude lose integer precision as floats, so they keep their float kind.
constexpr double MAX_INTEGRAL_FLOAT_KEY = 9e15;

}  // namespace

Key Key::integer(std::int64_t value) {
    return Access::integer_key(value);
}

Key Key::string(std::string_view text) {
    // length_ is 32 bits wide, so a longer text could not be recorded.
    if (text.size() > UINT32_MAX) fatal("a table key text is longer than 4 GiB");
    return Access::text_key(text);
}

Key Key::boolean(bool value) {
    return Access::bool_key(value);
}

Key Key::from_float(double value) {
    // Infinities and NaN fail the strict magnitude test, and so does 9e15 itself. Below that bound
    // a whole value converts exactly, e.g. -0.0 gives integer 0.
    if (is_whole_float(value) && std::fabs(value) < MAX_INTEGRAL_FLOAT_KEY) {
        return Access::integer_key(static_cast<std::int64_t>(value));
    }
    return Access::float_key(value);
}

std::int64_t Key::as_integer() const {
    if (kind_ != Kind::Integer) fatal("Key::as_integer called on a key of another kind");
    return std::bit_cast<std::int64_t>(bits_);
}

std::string_view Key::as_string() const {
    if (kind_ != Kind::String) fatal("Key::as_string called on a key of another kind");
    return {text_, length_};
}

bool Key::as_bool() const {
    if (kind_ != Kind::Bool) fatal("Key::as_bool called on a key of another kind");
    return bits_ != 0;
}

double Key::as_number() const {
    if (kind_ != Kind::Number) fatal("Key::as_number called on a key of another kind");
    return std::bit_cast<double>(bits_);
}

bool operator==(const Key& a, const Key& b) {
    if (a.kind_ != b.kind_) return false;
    // Every kind but text compares raw bits, so two float keys must share a bit pattern. Kinds
    // never mix, so true and integer 1 differ even though both hold 1.
    if (a.kind_ != Key::Kind::String) return a.bits_ == b.bits_;
    // Zero-length texts compare equal without memcmp, so their pointers are never read.
    return a.length_ == b.length_ && (a.length_ == 0 || std::memcmp(a.text_, b.text_, a.length_) == 0);
}

bool Value::as_bool() const {
    if (kind() != Kind::Bool) fatal("Value::as_bool called on a value of another kind");
    return (word_ & 1) != 0;
}

std::int64_t Value::as_integer() const {
    if (kind() != Kind::Integer) fatal("Value::as_integer called on a value of another kind");
    // kind() maps both the small and the boxed integer tag to Integer, so both widths pass this
    // check.
    return Access::integer_of(*this);
}

double Value::as_number() const {
    if (kind() != Kind::Number) fatal("Value::as_number called on a value of another kind");
    return std::bit_cast<double>(word_);
}

std::string_view Value::as_string() const {
    if (kind() != Kind::String) fatal("Value::as_string called on a value of another kind");
    return Access::text_of_record(Access::pointer(*this));
}

const Table& Value::as_table() const {
    if (kind() != Kind::Table) fatal("Value::as_table called on a value of another kind");
    return *reinterpret_cast<const Table*>(Access::pointer(*this));
}

namespace {

// Whether a key stored in a table equals a key given by a caller.
bool stored_matches(Value stored, const Key& key) {
    // Stored keys are values, so each case checks the stored kind first. Float keys compare bit
    // patterns, as Key's operator== does.
    switch (key.kind()) {
        case Key::Kind::Integer:
            return stored.is_integer() && Access::integer_of(stored) == key.as_integer();
        case Key::Kind::String:
            return stored.is_string() && Access::text_of_record(Access::pointer(stored)) == key.as_string();
        case Key::Kind::Bool:
            return stored.is_bool() && stored.as_bool() == key.as_bool();
        case Key::Kind::Number:
            return stored.is_number() && Access::word(stored) == Access::bits(key);
    }
    return false;
}

}  // namespace

Table::Entry Table::entry(std::size_t position) const {
    if (position >= size_) fatal("Table::entry called with a position past the end");
    // A sequence stores no keys, so the key comes from the position: position 1 gives key 2.
    const Key key = layout_ == Layout::Sequence ? Key::integer(static_cast<std::int64_t>(position) + 1)
                                                : Access::key_of(keys_[position]);
    return {key, values_[position]};
}

std::optional<std::size_t> Table::find(const Key& key) const {
    if (layout_ == Layout::Sequence) {
        if (!key.is_integer()) return std::nullopt;
        const std::int64_t integer = key.as_integer();
        // Only keys 1..size_ exist, and the range is checked before the cast. E.g. with size_ 3,
        // key 4 is rejected and key 3 maps to position 2.
        if (integer < 1 || static_cast<std::uint64_t>(integer) > size_) return std::nullopt;
        return static_cast<std::size_t>(integer - 1);
    }
    const Value* stored = keys_;
    if (layout_ == Layout::Keyed) {
        for (std::size_t position = 0; position < size_; ++position) {
            if (stored_matches(stored[position], key)) return position;
        }
        return std::nullopt;
    }
    // The index follows the size_ stored keys: first the seeds, then the 32-bit slots. memcpy
    // reads the seeds whatever their alignment.
    const auto* index = reinterpret_cast<const std::byte*>(stored + size_);
    IndexSeeds seeds;
    std::memcpy(&seeds, index, sizeof seeds);
    const auto* slots = reinterpret_cast<const std::uint32_t*>(index + sizeof seeds);
    const std::uint64_t mask = (std::uint64_t{1} << index_bits_) - 1;
    // Linear probing wraps with the mask (9 index bits give mask 511) and ends only at an empty
    // slot or a match. Every index therefore needs at least one empty slot for a miss to end.
    for (std::uint64_t slot = hash_key(key, seeds) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t position = slots[slot];
        if (position == EMPTY_SLOT) return std::nullopt;
        // The key is compared in full, since a probed slot may hold a key that only collides in
        // the hash.
        if (stored_matches(stored[position], key)) return position;
    }
}

const Value* Table::get(std::string_view key) const {
    const std::optional<std::size_t> position = find(Key::string(key));
    return position ? &values_[*position] : nullptr;
}

const Value* Table::get_index(std::int64_t key) const {
    const std::optional<std::size_t> position = find(Key::integer(key));
    return position ? &values_[*position] : nullptr;
}

std::optional<std::int64_t> Table::get_integer(std::string_view key) const {
    const Value* value = get(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_integer()) return value->as_integer();
    // Whole floats saturate to the 64-bit range, e.g. 1e19 gives the largest int64. Fractional
    // floats and other kinds give nothing.
    if (value->is_number() && is_whole_float(value->as_number())) {
        return saturating_float_cast<std::int64_t>(value->as_number());
    }
    return std::nullopt;
}

std::optional<double> Table::get_number(std::string_view key) const {
    const Value* value = get(key);
    if (value == nullptr) return std::nullopt;
    // Integers beyond 2^53 round to the nearest double. Infinities and NaN give nothing.
    if (value->is_integer()) return static_cast<double>(value->as_integer());
    if (value->is_number() && std::isfinite(value->as_number())) return value->as_number();
    return std::nullopt;
}

std::optional<std::string> Table::get_string(std::string_view key) const {
    const Value* value = get(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

std::optional<std::vector<const Value*>> Table::sequence() const {
    std::vector<const Value*> values;
    values.reserve(size_);
    // Keys are unique and there are size_ of them, so finding each of 1..size_ proves the keys are
    // exactly 1..n. The list follows key order, not insertion order.
    for (std::size_t i = 1; i <= size_; ++i) {
        const Value* value = get_index(static_cast<std::int64_t>(i));
        // E.g. {[1]=1,[3]=3} fails at 2.
        if (value == nullptr) return std::nullopt;
        values.push_back(value);
    }
    return values;
}

// Arena is incomplete in the header, so the special members that unique_ptr needs are defined
// here.
SavedVariables::SavedVariables() : arena_(std::make_unique<Arena>()) {}
SavedVariables::SavedVariables(SavedVariables&&) noexcept = default;
SavedVariables& SavedVariables::operator=(SavedVariables&&) noexcept = default;
SavedVariables::~SavedVariables() = default;

const Value* SavedVariables::global(std::string_view name) const {
    // The scan runs from the end so that a repeated assignment yields its last value.
    for (auto it = globals_.rbegin(); it != globals_.rend(); ++it) {
        if (it->name == name) return &it->value;
    }
    return nullptr;
}

}  // namespace brondal::savedvars
