#pragma once

// Turns the fields of one table constructor into a finished table. The parser collects the fields of
// every open constructor on one stack and hands each constructor's run over when it closes, so no open
// table needs an index of its own.

#include <cstdint>
#include <span>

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
    explicit TableBuilder(std::uint64_t seed) : seed_state_(seed) {}

    // Applies the fields in order as assignments: a nil value removes its key, a repeated key replaces
    // the value in the first one's place, a new key is appended. `sequential` tells that the keys are
    // 1, 2, 3... in order with no nil value, which needs no keys stored.
    const Table* build(Arena& arena, std::span<const Field> fields, bool sequential);

    std::uint64_t next_seed();

  private:
    std::uint64_t seed_state_;
};

}  // namespace brondal::savedvars
