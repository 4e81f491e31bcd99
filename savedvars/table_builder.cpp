#include "savedvars/table_builder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "common/fatal.hpp"
#include "savedvars/access.hpp"
#include "savedvars/key_hash.hpp"

namespace brondal::savedvars {

using detail::Access;
using Layout = detail::Access::Layout;

namespace {

// A slot whose entry was removed: lookups probe past it, nothing matches it.
constexpr std::uint32_t REMOVED_SLOT = 0xFFFFFFFE;

// The index hash of a stored key: a key text's from the hash its record keeps.
std::uint64_t hash_stored_key(Value key, std::uint64_t table_seed) {
    if (key.is_string()) return hash_key_text(Access::key_text_hash(Access::pointer(key)), table_seed);
    return hash_key_bits(Access::key_of(key), table_seed);
}

struct Index {
    std::uint32_t* slots;
    std::uint64_t mask;
    std::uint64_t seed;

    // The slot that holds the key, or the empty slot where it would go.
    std::uint32_t* find(Value key, const Value* keys) const {
        for (std::uint64_t slot = hash_stored_key(key, seed) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t position = slots[slot];
            if (position == EMPTY_SLOT ||
                (position != REMOVED_SLOT && Access::same_stored_key(keys[position], key))) {
                return &slots[slot];
            }
        }
    }
};

// Whether a small table's key may equal an earlier one: each key leaves one bit of its signature's hash
// in `seen`, and only a key whose bit is already set needs comparing.
bool may_repeat(Value key, std::uint64_t& seen) {
    const std::uint64_t bit = std::uint64_t{1} << (Access::key_signature(key) * 0x9e3779b97f4a7c15u >> 58);
    const bool repeat = (seen & bit) != 0;
    seen |= bit;
    return repeat;
}

// A hash of the stored key words in order: tables with equal words have equal keys.
std::uint64_t shape_hash(std::span<const Field> fields) {
    std::uint64_t hash = fields.size();
    for (const Field& field : fields)
        hash = std::rotl((hash ^ Access::word(field.key)) * 0x9e3779b97f4a7c15u, 29);
    return hash;
}

std::uint8_t log2(std::uint32_t power_of_two) {
    return static_cast<std::uint8_t>(std::countr_zero(power_of_two));
}

// Storage for `size` values and keys, and an index of `capacity` slots behind them when not zero.
Value* allocate_entries(Arena& arena, std::uint32_t size, std::uint32_t capacity) {
    std::size_t bytes = sizeof(Value) * std::size_t{size} * 2;
    if (capacity > 0) bytes += sizeof(IndexSeeds) + sizeof(std::uint32_t) * std::size_t{capacity};
    return static_cast<Value*>(arena.allocate(bytes, alignof(Value)));
}

Index make_index(Value* entries, std::uint32_t size, std::uint32_t capacity, IndexSeeds seeds) {
    Value* behind = entries + std::size_t{size} * 2;
    std::memcpy(static_cast<void*>(behind), &seeds, sizeof seeds);
    auto* slots = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::byte*>(behind) + sizeof seeds);
    std::fill_n(slots, capacity, EMPTY_SLOT);
    return {slots, std::uint64_t{capacity} - 1, seeds.table};
}

// Lays out the final entries (values, then keys, then the index when the table is large).
const Table* finish(Arena& arena, Table* table, const Value* keys, const Value* values, std::uint32_t size,
                    IndexSeeds seeds) {
    const std::uint32_t capacity = size > MAX_UNINDEXED_SIZE ? index_capacity(size) : 0;
    Value* entries = allocate_entries(arena, size, capacity);
    std::copy_n(values, size, entries);
    std::copy_n(keys, size, entries + size);
    if (capacity == 0) {
        Access::set_layout(*table, entries, entries + size, size, Layout::Keyed, 0);
        return table;
    }
    const Index index = make_index(entries, size, capacity, seeds);
    for (std::uint32_t i = 0; i < size; ++i)
        *index.find(keys[i], entries + size) = i;
    Access::set_layout(*table, entries, entries + size, size, Layout::Indexed, log2(capacity));
    return table;
}

}  // namespace

std::uint64_t TableBuilder::next_seed() {
    // splitmix64: well-spread seeds from one random start.
    std::uint64_t z = (seed_state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

bool TableBuilder::build_from_shape(Arena& arena, Table& table, std::span<const Field> fields,
                                    const Shape& shape, std::uint64_t hash) {
    if (shape.hash != hash || shape.size != fields.size()) return false;
    for (std::uint32_t i = 0; i < shape.size; ++i) {
        if (Access::word(shape.keys[i]) != Access::word(fields[i].key) || fields[i].value.is_nil()) {
            return false;
        }
    }
    auto* values = arena.allocate_array<Value>(shape.size);
    for (std::uint32_t i = 0; i < shape.size; ++i)
        values[i] = fields[i].value;
    Access::set_layout(table, values, shape.keys, shape.size, shape.layout, shape.index_bits);
    return true;
}

const Table* TableBuilder::build(Arena& arena, std::span<const Field> fields, bool sequential) {
    if (fields.size() >= REMOVED_SLOT) fatal("a table has more than 4 thousand million fields");
    const auto count = static_cast<std::uint32_t>(fields.size());
    if (count == 0) {
        if (empty_ == nullptr) empty_ = Access::new_table(arena);
        return empty_;
    }
    Table* table = Access::new_table(arena);
    if (sequential) {
        auto* values = arena.allocate_array<Value>(count);
        for (std::uint32_t i = 0; i < count; ++i)
            values[i] = fields[i].value;
        Access::set_layout(*table, values, nullptr, count, Layout::Sequence, 0);
        return table;
    }
    const std::uint64_t hash = shape_hash(fields);
    Shape& shape = shapes_[hash % SHAPES];
    if (build_from_shape(arena, *table, fields, shape, hash)) return table;

    // The common case writes the final layout directly: no key repeats and no nil. Anything else is
    // resolved in a scratch copy and laid out again.
    const std::uint32_t capacity = count > MAX_UNINDEXED_SIZE ? index_capacity(count) : 0;
    Value* entries = allocate_entries(arena, count, capacity);
    Value* values = entries;
    Value* keys = entries + count;
    const std::uint64_t seed = capacity > 0 ? next_seed() : 0;
    Index index{};
    if (capacity > 0) index = make_index(entries, count, capacity, {seed, text_seed_});
    std::uint32_t size = 0;
    bool rewritten = false;
    std::uint64_t seen = 0;
    for (const Field& field : fields) {
        std::uint32_t position = size;
        std::uint32_t* slot = nullptr;
        if (capacity > 0) {
            slot = index.find(field.key, keys);
            if (*slot != EMPTY_SLOT) position = *slot;
        } else if (may_repeat(field.key, seen)) {
            for (std::uint32_t i = 0; i < size; ++i) {
                if (!values[i].is_nil() && Access::same_stored_key(keys[i], field.key)) {
                    position = i;
                    break;
                }
            }
        }
        if (position < size) {
            // A repeated key: the value changes in place, or a nil marks the entry removed.
            values[position] = field.value;
            rewritten = true;
            if (field.value.is_nil() && slot != nullptr) *slot = REMOVED_SLOT;
        } else if (!field.value.is_nil()) {
            keys[size] = field.key;
            values[size] = field.value;
            if (slot != nullptr) *slot = size;
            ++size;
        } else {
            rewritten = true;
        }
    }
    if (!rewritten) {
        const Layout layout = capacity > 0 ? Layout::Indexed : Layout::Keyed;
        const std::uint8_t index_bits = capacity > 0 ? log2(capacity) : 0;
        Access::set_layout(*table, entries, keys, size, layout, index_bits);
        shape = {hash, keys, size, layout, index_bits};
        return table;
    }
    std::vector<Value> kept_keys;
    std::vector<Value> kept_values;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (values[i].is_nil()) continue;
        kept_keys.push_back(keys[i]);
        kept_values.push_back(values[i]);
    }
    const auto kept = static_cast<std::uint32_t>(kept_keys.size());
    if (kept == 0) return table;
    return finish(arena, table, kept_keys.data(), kept_values.data(), kept,
                  {seed != 0 ? seed : next_seed(), text_seed_});
}

}  // namespace brondal::savedvars
