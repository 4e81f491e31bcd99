/*
 * Builds the fixed list of sources and looks one up by id with a linear scan of that list.
 */
#include "sources/registry.hpp"

#include "sources/fishing/fishing_source.hpp"
#include "sources/guild/guild_source.hpp"
#include "sources/stats/stats_source.hpp"

namespace brondal::sources {

SourceList all_sources() {
    SourceList sources;
    sources.push_back(std::make_unique<StatsSource>());
    sources.push_back(std::make_unique<guild::GuildSource>());
    sources.push_back(std::make_unique<fishing::FishingSource>());
    return sources;
}

const Source* find_source(const SourceList& sources, std::string_view id) {
    for (const auto& source : sources) {
        // Ids are compared exactly, and the scan returns on the first match in list order.
        if (source->id() == id) return source.get();
    }
    return nullptr;
}

}  // namespace brondal::sources
