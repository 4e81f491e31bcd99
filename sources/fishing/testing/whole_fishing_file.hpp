#pragma once

// The whole upload of a fishing file as one document, every new catch read out: what the program writes
// a catch at a time, in the form the tests compare it with.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sources/fishing/fishing_catches.hpp"
#include "sources/fishing/fishing_file.hpp"

namespace brondal::sources::testing {

inline std::vector<fishing::Catch> new_catches(const std::vector<const savedvars::Value*>& list,
                                               std::int64_t threshold) {
    std::vector<fishing::Catch> catches;
    for (const savedvars::Value* value : fishing::new_catch_values(list, threshold))
        catches.push_back(*fishing::read_catch(*value));
    return catches;
}

inline std::vector<fishing::FishingCharacter> read_fishing_characters(const savedvars::Table& characters,
                                                                      const fishing::SyncMap& sync,
                                                                      const std::set<std::string>& excluded) {
    std::vector<fishing::FishingCharacter> result;
    for (fishing::FishingEntry& entry : fishing::read_fishing_entries(characters, excluded)) {
        entry.character.catches =
            new_catches(entry.catches, fishing::new_catch_threshold(entry.character, sync));
        result.push_back(std::move(entry.character));
    }
    return result;
}

// Of the context only `client`, `installID`, `gameFolder` and `excluded` are read.
inline Expected<fishing::FishingPayload, fishing::FishingFileError> read_fishing_file(
    const savedvars::SavedVariables& file, const fishing::SyncMap& sync, const UploadContext& context) {
    const fishing::FishingRoot root = TRY(fishing::read_fishing_root(file));
    fishing::FishingPayload payload = fishing::fishing_payload(root, context);
    payload.characters = read_fishing_characters(*root.characters, sync, context.excluded);
    return payload;
}

}  // namespace brondal::sources::testing
