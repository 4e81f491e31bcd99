#pragma once

// One file's upload written as compact JSON text a catch at a time: the text that the whole document's
// payload gives, without every catch being held as a record and as a JSON value at once.

#include <cstdint>
#include <string>
#include <vector>

#include "sources/fishing/fishing_file.hpp"
#include "sources/records.hpp"

namespace brondal::sources::fishing {

struct FishingPayloadText {
    std::string text;
    std::uint64_t catches = 0;  // the new catches written
};

// `entries` are the file's characters to send, in file order; each sends its catches above the site's.
FishingPayloadText fishing_payload_text(const FishingRoot& root, const std::vector<FishingEntry>& entries,
                                        const SyncMap& sync, const UploadContext& context);

}  // namespace brondal::sources::fishing
