#include "sources/payload_text.hpp"

#include "common/fatal.hpp"

namespace brondal::sources {

std::string payload_text(const nlohmann::json& payload) {
    try {
        return payload.dump();
    } catch (const nlohmann::json::exception&) {
        // Every text in a payload came through the SavedVariables reader, which keeps only UTF-8.
        fatal("payloads always serialize");
    }
}

}  // namespace brondal::sources
