#include "app/records/compact_json.hpp"

namespace brondal::app {

Expected<std::string, std::string> write_compact_json(const nlohmann::ordered_json& record) {
    // Every text but a path is valid UTF-8 by the time it is here, so the writer's one failure is a path.
    try {
        return record.dump();
    } catch (const nlohmann::json::type_error&) {
        return Unexpected(std::string(INVALID_PATH_TEXT));
    }
}

}  // namespace brondal::app
