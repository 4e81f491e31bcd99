#pragma once

// Keeps one copy of each key text of a file: the game repeats the same few keys in every record. The
// number of texts kept is bounded, so that a file of mostly distinct keys does not grow a large table;
// texts beyond it get records of their own.

#include <cstdint>
#include <string_view>
#include <vector>

#include "savedvars/arena.hpp"

namespace brondal::savedvars {

class Interner {
  public:
    explicit Interner(std::uint64_t seed) : seed_(seed), slots_(64) {}

    // A text record (see detail::Access) holding these bytes: the shared one when there is room.
    const char* intern(Arena& arena, std::string_view bytes);

  private:
    struct Slot {
        const char* record = nullptr;
        std::uint64_t hash = 0;
    };

    void grow();

    std::uint64_t seed_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace brondal::savedvars
