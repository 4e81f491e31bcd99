#pragma once

// The answer of `preview`: every found file with its characters as compared with the site.

#include <nlohmann/json.hpp>

#include "core/upload/preview.hpp"
#include "sources/records.hpp"

namespace brondal::app {

// Keys label, total, new.
nlohmann::ordered_json serialize_source_count(const sources::SourceCount& count);
// Keys guid, name, realm, game, knownToSite, counts.
nlohmann::ordered_json serialize_character_status(const sources::CharacterStatus& status);
// The keys of `CharacterStatus` in their order, then included.
nlohmann::ordered_json serialize_character_entry(const core::CharacterEntry& entry);
// Keys path, source, characters, error (null when absent).
nlohmann::ordered_json serialize_preview_file(const core::PreviewFile& file);
// Keys id, title.
nlohmann::ordered_json serialize_source_info(const core::SourceInfo& info);
// Keys files, sources, comparedWithSite.
nlohmann::ordered_json serialize_preview_result(const core::PreviewResult& result);

}  // namespace brondal::app
