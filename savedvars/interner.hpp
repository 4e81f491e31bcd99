#pragma once

// Keeps one copy of each key text of a file: the game repeats the same few keys in every record. The
// number of texts kept is bounded, so that a file of mostly distinct keys does not grow a large table;
// texts beyond it get records of their own.

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "savedvars/arena.hpp"

namespace brondal::savedvars {

class Interner {
  public:
    // Texts are hashed with `seed`, the file's seed of key texts. The slots come from `memory`, sized at
    // first for about `expected_texts`.
    Interner(std::uint64_t seed, std::pmr::memory_resource& memory, std::size_t expected_texts);

    // A key text record (see detail::Access) holding these bytes: the shared one when there is room.
    const char* intern(Arena& arena, std::string_view bytes);

  private:
    void grow();

    std::uint64_t seed_;
    // A record's address in the low 48 bits (0 for an empty slot), under the top 16 bits of its text's
    // hash: one word per slot keeps the table small, and the records of most other texts unread.
    std::pmr::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
};

}  // namespace brondal::savedvars
