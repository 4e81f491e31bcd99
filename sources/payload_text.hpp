#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace brondal::sources {

// The compact JSON text of an upload body. Payload sizes are measured with this same writer, so a
// document's measured length is its length in the posted body.
std::string payload_text(const nlohmann::json& payload);

}  // namespace brondal::sources
