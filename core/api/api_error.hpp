#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/api/records.hpp"

namespace brondal::core {

// At most this many field errors are shown in the text of a rejection.
inline constexpr std::size_t MAX_SHOWN_FIELD_ERRORS = 5;

// The page reloads the account when an upload fails with a text that includes these words (its script in
// app/web/assets), so the sentence of a signed-out request must keep them.
inline constexpr std::string_view SIGNED_OUT_WORDS = "signed out";
inline constexpr std::string_view SIGNED_OUT_TEXT = "The uploader is signed out. Sign in again.";
static_assert(SIGNED_OUT_TEXT.find(SIGNED_OUT_WORDS) != std::string_view::npos);

// A failed site request.
struct ApiError {
    // No token, or the site answered 401 or 403.
    struct SignedOut {};
    // The site answered 400, 413 or 422 with this error body.
    struct Rejected {
        Body body;
    };
    // The site answered 429.
    struct Busy {};
    // Any other status outside 200-299, with the error body's message.
    struct Status {
        std::uint16_t status_code = 0;
        std::string text;
    };
    // The request could not be made or its answer not read; `text` is the HTTP client's description.
    struct Network {
        std::string text;
    };
    // Nothing was sent: the keychain couldn't tell whether a sign-in is stored; `text` is the sentence
    // that says why.
    struct Keychain {
        std::string text;
    };

    std::variant<SignedOut, Rejected, Busy, Status, Network, Keychain> kind;

    template <typename Kind>
    bool is() const {
        return std::holds_alternative<Kind>(kind);
    }

    // The sentence that the user sees.
    std::string to_text() const;
};

}  // namespace brondal::core
