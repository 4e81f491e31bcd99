/*
 * Turns each kind of ApiError into the sentence that the user sees by visiting its variant with
 * Sentence. A rejection shows its message followed by one indented line for each of at most
 * MAX_SHOWN_FIELD_ERRORS fields.
 */
#include "core/api/api_error.hpp"

#include <string>

namespace brondal::core {

namespace {

std::string rejected_text(const Body& body) {
    std::string text = body.message;
    std::size_t shown = 0;
    for (const auto& [field, messages] : body.errors) {
        // The count is compared before it is increased, so five fields are written and the sixth
        // breaks; with seven fields, five are shown.
        if (shown++ == MAX_SHOWN_FIELD_ERRORS) break;
        text += "\n  " + field + ": ";
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Messages are joined with "; ", and a field with no messages leaves just "name: ".
            if (i > 0) text += "; ";
            text += messages[i];
        }
    }
    return text;
}

struct Sentence {
    std::string operator()(const ApiError::SignedOut&) const { return std::string(SIGNED_OUT_TEXT); }
    std::string operator()(const ApiError::Rejected& error) const { return rejected_text(error.body); }
    std::string operator()(const ApiError::Busy&) const { return "The site is busy. Try again in a minute."; }
    std::string operator()(const ApiError::Status& error) const {
        return "The site returned an error (" + std::to_string(error.status_code) + "): " + error.text;
    }
    std::string operator()(const ApiError::Network& error) const {
        return "Couldn't reach the site: " + error.text;
    }
    // The keychain's sentence is shown as given, with no prefix.
    std::string operator()(const ApiError::Keychain& error) const { return error.text; }
};

}  // namespace

std::string ApiError::to_text() const {
    return std::visit(Sentence{}, kind);
}

}  // namespace brondal::core
