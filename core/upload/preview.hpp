#pragma once

// The preview: every found SavedVariables file with its characters, what each has that the site lacks,
// and whether the user left it out. It reads and compares; it never uploads and never changes settings.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "core/game/read_saved_variables.hpp"
#include "core/state/app_state.hpp"
#include "sources/records.hpp"
#include "sources/source.hpp"

namespace brondal::core {

struct CharacterEntry {
    sources::CharacterStatus status;
    bool included = true;
};

struct PreviewFile {
    std::filesystem::path path;
    std::string source;
    // Empty when `error` is set.
    std::vector<CharacterEntry> characters;
    std::optional<std::string> error;
};

struct SourceInfo {
    std::string id;
    std::string title;
};

struct PreviewResult {
    std::vector<PreviewFile> files;
    std::vector<SourceInfo> sources;
    // Every sync-state request of the preview succeeded (also when none was made).
    bool comparedWithSite = true;
};

// One entry per status, in order; included unless the character's key is in `excluded_characters`.
std::vector<CharacterEntry> mark_included(std::vector<sources::CharacterStatus> statuses,
                                          const std::set<std::string>& excluded_characters,
                                          const sources::Source& source);

// The only error is a found file of a source that the state does not know.
Expected<PreviewResult, std::string> preview(AppState& state, const Sleeper& sleep = sleep_for_real);

}  // namespace brondal::core
