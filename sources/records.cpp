#include "sources/records.hpp"

#include <algorithm>

namespace brondal::sources {

nlohmann::ordered_json SourceCount::to_json() const {
    return {{"label", label}, {"total", total}, {"new", new_count}};
}

bool CharacterStatus::is_up_to_date() const {
    return knownToSite && std::none_of(counts.begin(), counts.end(),
                                       [](const SourceCount& count) { return count.new_count > 0; });
}

nlohmann::ordered_json CharacterStatus::to_json() const {
    auto lines = nlohmann::ordered_json::array();
    for (const auto& count : counts)
        lines.push_back(count.to_json());
    return {{"guid", guid},
            {"name", name},
            {"realm", realm},
            {"game", game},
            {"knownToSite", knownToSite},
            {"counts", std::move(lines)}};
}

nlohmann::json ClientInfo::to_json() const {
    return {{"app", app}, {"appVersion", appVersion}};
}

}  // namespace brondal::sources
