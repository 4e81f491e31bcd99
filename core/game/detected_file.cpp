/*
 * Turns a DetectedFile into an ordered JSON object whose keys keep the written order, with paths
 * as UTF-8 text and an absent realm, character or time written as null.
 */
#include "core/game/detected_file.hpp"

#include "common/json_or_null.hpp"
#include "common/path_text.hpp"

namespace brondal::core {

nlohmann::ordered_json serialize_detected_file(const DetectedFile& file) {
    return {
        {"source", file.source},
        {"path", path_to_utf8(file.path)},
        {"gameFolder", file.gameFolder},
        {"account", file.account},
        {"realm", or_null(file.realm)},
        {"character", or_null(file.character)},
        {"modified", or_null(file.modified)},
        {"bytes", file.bytes},
        {"coreFile", path_to_utf8(file.coreFile)},
    };
}

}  // namespace brondal::core
