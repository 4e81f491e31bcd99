/*
 * Writes one file's upload text without building every catch at once. The payload's JSON and each
 * character's JSON are split around their empty list member, and the items are appended between
 * the two halves. For each character, the new catch values are chosen with the character's
 * threshold and read and serialized one by one. The total number of catches written is returned
 * with the text.
 */
#include "sources/fishing/fishing_payload.hpp"

#include "sources/block_text.hpp"
#include "sources/fishing/fishing_catches.hpp"
#include "sources/payload_text.hpp"

namespace brondal::sources::fishing {

namespace {

// Of a character's members only the catches are a list, so its empty list is the one to fill.
std::uint64_t append_character_text(BlockText& text, const FishingEntry& entry, const SyncMap& sync) {
    // The character's JSON holds an empty catches list at this point, which gives the split point.
    const TextAroundList around = text_around_list(entry.character.to_json(), "catches");
    const std::vector<const savedvars::Value*> values =
        new_catch_values(entry.catches, new_catch_threshold(entry.character, sync));
    text.append(around.before);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text.append(',');
        // The dereference relies on new_catch_values returning only valid catches, which
        // read_catch accepts.
        text.append(payload_text(read_catch(*values[i])->to_json()));
    }
    text.append(around.after);
    return values.size();
}

}  // namespace

FishingPayloadText fishing_payload_text(const FishingRoot& root, const std::vector<FishingEntry>& entries,
                                        const SyncMap& sync, const UploadContext& context) {
    // The payload is built with no characters, so its characters list is empty and is split
    // around.
    const TextAroundList around = text_around_list(fishing_payload(root, context).to_json(), "characters");
    BlockText text;
    std::uint64_t catches = 0;
    text.append(around.before);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Items are comma-separated with no comma before the first, matching compact JSON array
        // text.
        if (i > 0) text.append(',');
        catches += append_character_text(text, entries[i], sync);
    }
    text.append(around.after);
    return {.text = text.join(), .catches = catches};
}

}  // namespace brondal::sources::fishing
