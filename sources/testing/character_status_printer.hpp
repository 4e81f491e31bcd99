#pragma once

// How a failed test shows a character's status: every field on one line.

#include <ostream>

#include "sources/records.hpp"

namespace brondal::sources {

inline void PrintTo(const CharacterStatus& status, std::ostream* out) {
    *out << status.guid << " \"" << status.name << "\" of " << status.realm << " (" << status.game << "), "
         << (status.knownToSite ? "known" : "unknown") << " to the site";
    for (const SourceCount& count : status.counts)
        *out << ", " << count.label << ": " << count.new_count << " new of " << count.total;
}

}  // namespace brondal::sources
