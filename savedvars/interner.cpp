#include "savedvars/interner.hpp"

#include <cstring>
#include <utility>

#include "savedvars/access.hpp"
#include "savedvars/key_hash.hpp"

namespace brondal::savedvars {

using detail::Access;

namespace {

// Far more distinct keys than a game file's records use, at 1 MiB of slots.
constexpr std::size_t MAX_TEXTS = std::size_t{1} << 15;

// The first and last `Word` of a text at least that long: two texts of one length up to twice the
// word's size are equal when these are.
template <typename Word>
std::pair<Word, Word> ends_of(std::string_view text) {
    Word first;
    Word last;
    std::memcpy(&first, text.data(), sizeof first);
    std::memcpy(&last, text.data() + text.size() - sizeof last, sizeof last);
    return {first, last};
}

// Whether the record holds exactly these bytes; key texts are short, and compare without a call.
bool holds(const char* record, std::string_view bytes) {
    const std::string_view text = Access::text_of_record(record);
    if (text.size() != bytes.size()) return false;
    if (text.size() > 16) return text == bytes;
    if (text.size() >= 8) return ends_of<std::uint64_t>(text) == ends_of<std::uint64_t>(bytes);
    if (text.size() >= 4) return ends_of<std::uint32_t>(text) == ends_of<std::uint32_t>(bytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != bytes[i]) return false;
    }
    return true;
}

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
        if (slot.hash == hash && holds(slot.record, bytes)) return slot.record;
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
