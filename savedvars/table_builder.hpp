#pragma once

// Turns the fields of one table constructor into a finished table. The parser collects the fields of
// every open constructor on one stack and hands each constructor's run over when it closes, so no open
// table needs an index of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "savedvars/access.hpp"
#include "savedvars/arena.hpp"
#include "savedvars/value.hpp"

namespace brondal::savedvars {

// One field as written: its key (stored form, texts interned) and its value, nil included.
struct Field {
    Value key;
    Value value;
};

class TableBuilder {
  public:
    explicit TableBuilder(std::uint64_t seed) : seed_state_(seed), text_seed_(next_seed()) {}

    // Applies the fields in order as assignments: a nil value removes its key, a repeated key replaces
    // the value in the first one's place, a new key is appended. `sequential` tells that the keys are
    // 1, 2, 3... in order with no nil value, which needs no keys stored.
    const Table* build(Arena& arena, std::span<const Field> fields, bool sequential);

    std::uint64_t next_seed();
    // The file's seed of key texts: the interner's, which every index shares.
    std::uint64_t text_seed() const { return text_seed_; }

  private:
    // The keys (and index) of a table built earlier, for the next table with the same keys in the same
    // order. Only a table whose fields were all kept is remembered, so its keys are unique.
    struct Shape {
        std::uint64_t hash = 0;
        const Value* keys = nullptr;
        std::uint32_t size = 0;
        detail::Access::Layout layout{};
        std::uint8_t index_bits = 0;
    };
    static constexpr std::size_t SHAPES = 256;

    // Lays out a table whose keys are those of a remembered shape; false when they are not, or when a
    // value is nil.
    bool build_from_shape(Arena& arena, Table& table, std::span<const Field> fields, const Shape& shape,
                          std::uint64_t hash);

    std::uint64_t seed_state_;
    std::uint64_t text_seed_;
    // Every empty table of a file is the same.
    const Table* empty_ = nullptr;
    std::array<Shape, SHAPES> shapes_{};
};

}  // namespace brondal::savedvars
