#include "platform/credential_store.hpp"

#include <memory>
#include <string_view>

#include "common/utf8.hpp"
#include "platform/linux/credential_schema.hpp"

namespace brondal::platform {
namespace {

constexpr const char* SECRET_CONTENT_TYPE = "text/plain";

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// No session bus, no Secret Service on it, or a keyring that is locked or missing: the store is not
// there for us. Anything else is a failure of the store itself.
CredentialError from_gerror(const GError& error) {
    const bool unavailable = error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR ||
                             (error.domain == SECRET_ERROR && (error.code == SECRET_ERROR_IS_LOCKED ||
                                                               error.code == SECRET_ERROR_NO_SUCH_OBJECT));
    return {unavailable ? CredentialError::Kind::StoreUnavailable : CredentialError::Kind::StoreFailure,
            error.message != nullptr ? error.message : "", 0};
}

class SecretServiceStore final : public CredentialStore {
  public:
    Expected<std::string, CredentialError> read(const CredentialEntry& entry) override {
        GError* raw_error = nullptr;
        ValuePtr value(secret_password_lookup_binary_sync(&credential_schema(), nullptr, &raw_error,
                                                          "service", entry.service().c_str(), "user",
                                                          entry.user().c_str(), nullptr));
        ErrorPtr error(raw_error);
        if (error) return Unexpected(from_gerror(*error));
        if (!value) return Unexpected(CredentialError{CredentialError::Kind::NoCredential, {}, 0});
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (!is_valid_utf8(std::string_view(bytes, length))) {
            return Unexpected(CredentialError{CredentialError::Kind::BadEncoding, {}, 0});
        }
        return std::string(bytes, length);
    }

    Expected<void, CredentialError> write(const CredentialEntry& entry, std::string_view secret) override {
        TRY(check_credential_secret(secret));
        // The value keeps its copy of the secret in memory that libsecret wipes when it is released.
        ValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), SECRET_CONTENT_TYPE));
        GError* raw_error = nullptr;
        secret_password_store_binary_sync(&credential_schema(), SECRET_COLLECTION_DEFAULT,
                                          entry.target().c_str(), value.get(), nullptr, &raw_error, "service",
                                          entry.service().c_str(), "user", entry.user().c_str(), nullptr);
        ErrorPtr error(raw_error);
        if (error) return Unexpected(from_gerror(*error));
        return {};
    }

    Expected<void, CredentialError> remove(const CredentialEntry& entry) override {
        GError* raw_error = nullptr;
        const gboolean removed =
            secret_password_clear_sync(&credential_schema(), nullptr, &raw_error, "service",
                                       entry.service().c_str(), "user", entry.user().c_str(), nullptr);
        ErrorPtr error(raw_error);
        if (error) return Unexpected(from_gerror(*error));
        if (!removed) return Unexpected(CredentialError{CredentialError::Kind::NoCredential, {}, 0});
        return {};
    }
};

}  // namespace

const SecretSchema& credential_schema() {
    // The schema name is matched on lookups too, so items that other programs keep under the same
    // attribute names are never read or removed.
    static const SecretSchema schema = {
        "com.brondal.uploader.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

std::unique_ptr<CredentialStore> make_system_credential_store() {
    return std::make_unique<SecretServiceStore>();
}

}  // namespace brondal::platform
