/*
 * Gives a character's up-to-date test and the client's JSON form, keyed "app" and "appVersion".
 */
#include "sources/records.hpp"

#include <algorithm>

namespace brondal::sources {

bool CharacterStatus::is_up_to_date() const {
    // With empty counts, only knownToSite decides.
    return knownToSite && std::none_of(counts.begin(), counts.end(),
                                       [](const SourceCount& count) { return count.new_count > 0; });
}

nlohmann::json ClientInfo::to_json() const {
    return {{"app", app}, {"appVersion", appVersion}};
}

}  // namespace brondal::sources
