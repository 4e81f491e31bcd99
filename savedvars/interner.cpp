#include "savedvars/interner.hpp"

#include "savedvars/access.hpp"
#include "savedvars/key_hash.hpp"

namespace brondal::savedvars {

using detail::Access;

namespace {

// Far more distinct keys than a game file's records use, at 1 MiB of slots.
constexpr std::size_t MAX_TEXTS = std::size_t{1} << 15;

}  // namespace

const char* Interner::intern(Arena& arena, std::string_view bytes) {
    const std::uint64_t hash = hash_text(bytes, seed_);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.record == nullptr) {
            if (used_ == MAX_TEXTS) return Access::new_text(arena, bytes);
            slot = {Access::new_text(arena, bytes), hash};
            const char* record = slot.record;
            if (++used_ * 2 > slots_.size()) grow();
            return record;
        }
        if (slot.hash == hash && Access::text_of_record(slot.record) == bytes) return slot.record;
    }
}

void Interner::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.record == nullptr) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].record != nullptr)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace brondal::savedvars
