/*
 * Checks credential names and secrets against fixed byte limits before any store is used, and
 * renders CredentialError as user-facing text. CredentialEntry::create is the only way to build an
 * entry. It rejects service or user text that holds a NUL or is not valid UTF-8. It then caps the
 * user's byte length and builds the target "user.service", which it also caps.
 * check_credential_secret measures a secret by its UTF-16 size, not its UTF-8 size.
 */
#include "platform/credential_store.hpp"

#include <cstdint>
#include <utility>

#include "common/utf8.hpp"

namespace brondal::platform {
namespace {

// The number of UTF-16 code units of well-formed UTF-8: one per character, two for those of four bytes.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Counts each byte that is not a continuation byte (10xxxxxx), so each character start
        // adds one.
        if ((byte & 0xC0u) != 0x80u) ++units;
        // A four-byte character counts twice: once here, once above, and its three continuation
        // bytes add nothing, giving 2 units.
        if (byte >= 0xF0u) ++units;
    }
    return units;
}

// Names reach the stores as NUL-terminated UTF-8, so anything else could not be stored as given.
bool storable_name(std::string_view text) {
    return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

CredentialError invalid(std::string attribute) {
    // Invalid has no limit to report, so limit stays 0.
    return {CredentialError::Kind::Invalid, std::move(attribute), 0};
}

CredentialError too_long(std::string attribute, std::size_t limit) {
    return {CredentialError::Kind::TooLong, std::move(attribute), limit};
}

}  // namespace

std::string CredentialError::to_text() const {
    switch (kind) {
        case Kind::NoCredential:
            return "No matching entry found in secure storage";
        case Kind::Locked:
            return "The keychain is locked";
        case Kind::StoreUnavailable:
            return "Couldn't access platform secure storage: " + detail;
        case Kind::StoreFailure:
            return "Platform secure storage failure: " + detail;
        case Kind::BadEncoding:
            return "The stored secret is not valid text";
        case Kind::TooLong:
            // For example, a 514-byte user gives "Attribute 'user' is longer than platform limit
            // of 513 chars".
            return "Attribute '" + detail + "' is longer than platform limit of " + std::to_string(limit) +
                   " chars";
        case Kind::Invalid:
            return "Attribute '" + detail + "' is not valid for platform secure storage";
    }
    // Reached only when kind holds a value outside the enumerators, since every case returns.
    return "Platform secure storage failure";
}

CredentialEntry::CredentialEntry(std::string service, std::string user, std::string target)
    : service_(std::move(service)), user_(std::move(user)), target_(std::move(target)) {}

Expected<CredentialEntry, CredentialError> CredentialEntry::create(std::string_view service,
                                                                   std::string_view user) {
    // The checks run in this order and the first failure is returned.
    if (!storable_name(service)) return Unexpected(invalid("service"));
    if (!storable_name(user)) return Unexpected(invalid("user"));
    // Counts bytes, not characters: 513 bytes pass, 514 fail.
    if (user.size() > MAX_CREDENTIAL_USER_NAME_BYTES) {
        return Unexpected(too_long("user", MAX_CREDENTIAL_USER_NAME_BYTES));
    }
    // The dot adds one byte, so the target is user size + service size + 1 bytes, e.g. "a" and "b"
    // give "a.b".
    std::string target = std::string(user) + "." + std::string(service);
    if (target.size() > MAX_CREDENTIAL_TARGET_NAME_BYTES) {
        return Unexpected(too_long("target", MAX_CREDENTIAL_TARGET_NAME_BYTES));
    }
    return CredentialEntry(std::string(service), std::string(user), std::move(target));
}

Expected<void, CredentialError> check_credential_secret(std::string_view secret) {
    // Validity comes first because utf16_length assumes well-formed UTF-8.
    if (!is_valid_utf8(secret)) return Unexpected(invalid("password"));
    // Each unit takes 2 bytes: 1280 ASCII characters make 2560 bytes and pass, while 1281 make
    // 2562 and fail.
    if (utf16_length(secret) * 2 > MAX_CREDENTIAL_SECRET_BYTES) {
        return Unexpected(too_long("password encoded as UTF-16", MAX_CREDENTIAL_SECRET_BYTES));
    }
    return {};
}

}  // namespace brondal::platform
