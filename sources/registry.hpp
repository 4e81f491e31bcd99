#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "sources/source.hpp"

namespace brondal::sources {

using SourceList = std::vector<std::unique_ptr<const Source>>;

// A new list of the sources in their fixed order: stats, guild, fishing.
SourceList all_sources();

// The first source whose id equals `id` byte for byte, or null.
const Source* find_source(const SourceList& sources, std::string_view id);

}  // namespace brondal::sources
