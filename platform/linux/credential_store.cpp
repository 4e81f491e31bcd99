#include "platform/credential_store.hpp"

#include <memory>
#include <string_view>
#include <type_traits>

#include "common/locked.hpp"
#include "common/utf8.hpp"
#include "platform/linux/credential_schema.hpp"
#include "platform/linux/owned_object.hpp"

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

using ServicePtr = OwnedObject<SecretService>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, TableUnref>;

// The provider's answer to a session it never opened. GIO reports a D-Bus error it has no name for as
// G_IO_ERROR_DBUS_ERROR and libsecret strips the name from the message, so without a domain of its own
// this error could not be told from any other.
GQuark no_session_error_domain() {
    static gsize domain = 0;
    static const GDBusErrorEntry entries[] = {{0, "org.freedesktop.Secret.Error.NoSession"}};
    g_dbus_error_register_error_domain("brondal-secret-no-session-error-quark", &domain, entries,
                                       G_N_ELEMENTS(entries));
    return static_cast<GQuark>(domain);
}

// No session bus, no Secret Service on it, or a keyring that is locked or missing: the store is not
// there for us. Anything else is a failure of the store itself.
CredentialError from_gerror(const GError& error) {
    const bool unavailable = error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR ||
                             error.domain == no_session_error_domain() ||
                             (error.domain == SECRET_ERROR && (error.code == SECRET_ERROR_IS_LOCKED ||
                                                               error.code == SECRET_ERROR_NO_SUCH_OBJECT));
    return {unavailable ? CredentialError::Kind::StoreUnavailable : CredentialError::Kind::StoreFailure,
            error.message != nullptr ? error.message : "", 0};
}

// The provider that the connection spoke to has gone, as when the keyring restarts: its name has left
// the bus, it left while our call was under way, or the provider now answering never opened our
// session. A fresh connection finds the new provider, or gives the texts of a store that is missing. A
// locked keyring or a refused prompt is not among these: asking again would only prompt the user twice.
bool stale_connection(const GError& error) {
    if (error.domain == G_DBUS_ERROR) {
        return error.code == G_DBUS_ERROR_SERVICE_UNKNOWN || error.code == G_DBUS_ERROR_NO_REPLY;
    }
    return error.domain == no_session_error_domain();
}

AttributesPtr attributes_of(const CredentialEntry& entry) {
    return AttributesPtr(secret_attributes_build(&credential_schema(), "service", entry.service().c_str(),
                                                 "user", entry.user().c_str(), nullptr));
}

// Holds its own connection to the Secret Service rather than libsecret's shared one, so that a stale
// one can be dropped while other threads still finish their calls on it.
class SecretServiceStore final : public CredentialStore {
  public:
    // The error domain must be known before the first answer that uses it arrives.
    SecretServiceStore() { no_session_error_domain(); }

    Expected<std::string, CredentialError> read(const CredentialEntry& entry) override {
        const AttributesPtr attributes = attributes_of(entry);
        const ValuePtr value = TRY(on_service([&](SecretService* service, GError** error) {
            return ValuePtr(
                secret_service_lookup_sync(service, &credential_schema(), attributes.get(), nullptr, error));
        }));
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
        const AttributesPtr attributes = attributes_of(entry);
        // The value keeps its copy of the secret in memory that libsecret wipes when it is released.
        const ValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), SECRET_CONTENT_TYPE));
        TRY(on_service([&](SecretService* service, GError** error) {
            return secret_service_store_sync(service, &credential_schema(), attributes.get(),
                                             SECRET_COLLECTION_DEFAULT, entry.target().c_str(), value.get(),
                                             nullptr, error);
        }));
        return {};
    }

    Expected<void, CredentialError> remove(const CredentialEntry& entry) override {
        const AttributesPtr attributes = attributes_of(entry);
        const gboolean removed = TRY(on_service([&](SecretService* service, GError** error) {
            return secret_service_clear_sync(service, &credential_schema(), attributes.get(), nullptr, error);
        }));
        if (!removed) return Unexpected(CredentialError{CredentialError::Kind::NoCredential, {}, 0});
        return {};
    }

  private:
    // Runs `call` on the held connection and, when that connection has gone stale, once more on a fresh
    // one.
    template <typename Call>
    auto on_service(const Call& call)
        -> Expected<std::invoke_result_t<const Call&, SecretService*, GError**>, CredentialError> {
        ServicePtr service = TRY(connection());
        GError* raw_error = nullptr;
        auto result = call(service.get(), &raw_error);
        ErrorPtr error(raw_error);
        if (error && stale_connection(*error)) {
            forget(service.get());
            service = TRY(connection());
            raw_error = nullptr;
            result = call(service.get(), &raw_error);
            error.reset(raw_error);
        }
        if (error) return Unexpected(from_gerror(*error));
        return result;
    }

    // The held connection, opened first when none is held. Opening under the lock keeps threads that
    // find none from each opening their own.
    Expected<ServicePtr, CredentialError> connection() {
        auto held = service_.lock();
        if (!*held) {
            GError* raw_error = nullptr;
            ServicePtr opened(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE,
                                                       nullptr, &raw_error));
            ErrorPtr error(raw_error);
            if (error) return Unexpected(from_gerror(*error));
            *held = std::move(opened);
        }
        return ServicePtr(static_cast<SecretService*>(g_object_ref(held->get())));
    }

    // Drops `stale` unless another thread has already put a fresh connection in its place; calls still
    // running on it keep their own reference.
    void forget(SecretService* stale) {
        auto held = service_.lock();
        if (held->get() == stale) held->reset();
    }

    Locked<ServicePtr> service_;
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
