/*
 * Builds the sentence shown for a SyncError from its kind and stored detail: an Api error gives
 * its ApiError's own text, while Read and Parse wrap the stored string in fixed wording.
 */
#include "core/game/sync_error.hpp"

namespace brondal::core {

// Empty for an Api error, whose detail holds no string.
std::string_view SyncError::text() const {
    const auto* text = std::get_if<std::string>(&detail_);
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

std::string SyncError::to_text() const {
    switch (kind_) {
        case Kind::Api:
            return std::get<ApiError>(detail_).to_text();
        case Kind::Read:
            return "Couldn't read the file: " + std::string(text());
        case Kind::Parse:
            return "The file couldn't be read as SavedVariables (" + std::string(text()) +
                   "). If the game is saving, try again in a moment.";
        case Kind::Other:
            break;
    }
    return std::string(text());
}

}  // namespace brondal::core
