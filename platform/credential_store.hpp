#pragma once

// The operating system's store of secrets: one credential per (service, user name) pair. The names and the
// secret are checked against the limits of the strictest store we target (Windows generic credentials)
// before any store is touched, so that what can be stored is the same everywhere.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace brondal::platform {

inline constexpr std::size_t MAX_CREDENTIAL_USER_NAME_BYTES = 513;
inline constexpr std::size_t MAX_CREDENTIAL_TARGET_NAME_BYTES = 32767;
// Windows keeps the secret as UTF-16 code units; the limit counts the bytes of that form.
inline constexpr std::size_t MAX_CREDENTIAL_SECRET_BYTES = 2560;

struct CredentialError {
    enum class Kind { NoCredential, Locked, StoreUnavailable, StoreFailure, BadEncoding, TooLong, Invalid };

    Kind kind = Kind::StoreFailure;
    // The store's own error text (Locked, StoreUnavailable, StoreFailure), or the attribute concerned
    // (TooLong, Invalid).
    std::string detail;
    // The limit that was passed (TooLong).
    std::size_t limit = 0;

    std::string to_text() const;
};

// A validated credential name: the user name and the target name "{user}.{service}".
class CredentialEntry {
  public:
    static Expected<CredentialEntry, CredentialError> create(std::string_view service, std::string_view user);

    const std::string& service() const { return service_; }
    const std::string& user() const { return user_; }
    const std::string& target() const { return target_; }

  private:
    CredentialEntry(std::string service, std::string user, std::string target);

    std::string service_;
    std::string user_;
    std::string target_;
};

// A secret must be UTF-8 text whose UTF-16 form fits MAX_CREDENTIAL_SECRET_BYTES.
Expected<void, CredentialError> check_credential_secret(std::string_view secret);

// Every operation is synchronous and may be called from any thread.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // Kind NoCredential only when the store surely holds nothing under the entry; Locked when the
    // credential, or the collection that would hold it, is locked. A read never asks the user to unlock.
    virtual Expected<std::string, CredentialError> read(const CredentialEntry& entry) = 0;
    // Creates the credential or replaces the secret of the one already stored under the entry.
    virtual Expected<void, CredentialError> write(const CredentialEntry& entry, std::string_view secret) = 0;
    // Removes every credential stored under the entry, first asking the user to unlock what is locked (the
    // desktop's own prompt); Locked when it stays locked. Kind NoCredential when there was nothing to
    // remove.
    virtual Expected<void, CredentialError> remove(const CredentialEntry& entry) = 0;
};

// The desktop session's store (the Secret Service on Linux). There is no fallback to a plain file: when
// the store can't be reached, every operation fails.
std::unique_ptr<CredentialStore> make_system_credential_store();

}  // namespace brondal::platform
