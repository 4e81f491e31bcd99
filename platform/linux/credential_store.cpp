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

// A keyring that is locked stays so until the user unlocks it. No session bus, no Secret Service on it,
// or a keyring that is missing: the store is not there for us. Anything else is a failure of the store
// itself.
CredentialError from_gerror(const GError& error) {
    // Some calls leave the D-Bus name of a remote error in front of its text, others take it out.
    const ErrorPtr stripped(g_error_copy(&error));
    g_dbus_error_strip_remote_error(stripped.get());
    std::string detail = stripped->message != nullptr ? stripped->message : "";
    if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED) {
        return {CredentialError::Kind::Locked, std::move(detail), 0};
    }
    const bool unavailable = error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR ||
                             error.domain == no_session_error_domain() ||
                             (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_NO_SUCH_OBJECT);
    return {unavailable ? CredentialError::Kind::StoreUnavailable : CredentialError::Kind::StoreFailure,
            std::move(detail), 0};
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

struct ItemsFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemsPtr = std::unique_ptr<GList, ItemsFree>;

struct ListFree {
    void operator()(GList* list) const { g_list_free(list); }
};
using ListPtr = std::unique_ptr<GList, ListFree>;

SecretItem* item_of(GList* link) {
    return static_cast<SecretItem*>(link->data);
}

// The entry's credentials as a search shows them without unlocking anything. A locked collection hides
// its items from a search (gnome-keyring's does), so while the default collection, where writes go, is
// locked, it may hold one that the search could not see.
struct Sighting {
    ItemsPtr items;
    OwnedObject<SecretCollection> locked_collection;

    // The item or collection objects that must be unlocked before the search can show everything.
    ListPtr locked() const {
        GList* locked = nullptr;
        for (GList* link = items.get(); link != nullptr; link = link->next) {
            if (secret_item_get_locked(item_of(link))) locked = g_list_prepend(locked, link->data);
        }
        if (locked_collection) locked = g_list_prepend(locked, locked_collection.get());
        return ListPtr(locked);
    }

    // The first unlocked item, whose secret is loaded by its own call so that its failure is seen.
    SecretItem* first_unlocked() const {
        for (GList* link = items.get(); link != nullptr; link = link->next) {
            if (!secret_item_get_locked(item_of(link))) return item_of(link);
        }
        return nullptr;
    }
};

Sighting look_for(SecretService* service, GHashTable* attributes, GError** error) {
    Sighting seen;
    seen.items.reset(secret_service_search_sync(service, &credential_schema(), attributes, SECRET_SEARCH_ALL,
                                                nullptr, error));
    if (*error != nullptr) return seen;
    OwnedObject<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error));
    if (collection && secret_collection_get_locked(collection.get())) {
        seen.locked_collection = std::move(collection);
    }
    return seen;
}

// The secret of the first unlocked item; none when there is no such item or it holds no secret, and
// `locked` tells whether something locked may hide one.
struct Lookup {
    ValuePtr secret;
    bool locked = false;
};

Lookup look_up(SecretService* service, GHashTable* attributes, GError** error) {
    const Sighting seen = look_for(service, attributes, error);
    if (*error != nullptr) return {};
    if (SecretItem* item = seen.first_unlocked()) {
        if (!secret_item_load_secret_sync(item, nullptr, error)) return {};
        if (ValuePtr secret(secret_item_get_secret(item)); secret) return {std::move(secret), false};
    }
    return {nullptr, seen.locked() != nullptr};
}

enum class Removal { Removed, NothingStored, StillLocked };

// Unlocks what hides the entry's credentials (the user answers the desktop's prompt; with no prompter
// the keyring refuses at once), then deletes every one of them. Once `*error` is set, the error is the
// answer, whatever this gives.
Removal remove_all(SecretService* service, GHashTable* attributes, GError** error) {
    Sighting seen = look_for(service, attributes, error);
    if (*error != nullptr) return Removal::StillLocked;
    if (const ListPtr locked = seen.locked()) {
        secret_service_unlock_sync(service, locked.get(), nullptr, nullptr, error);
        if (*error != nullptr) return Removal::StillLocked;
        seen = look_for(service, attributes, error);
        if (*error != nullptr || seen.locked()) return Removal::StillLocked;
    }
    if (!seen.items) return Removal::NothingStored;
    for (GList* link = seen.items.get(); link != nullptr; link = link->next) {
        if (!secret_item_delete_sync(item_of(link), nullptr, error)) return Removal::StillLocked;
    }
    return Removal::Removed;
}

// Holds its own connection to the Secret Service rather than libsecret's shared one, so that a stale
// one can be dropped while other threads still finish their calls on it.
class SecretServiceStore final : public CredentialStore {
  public:
    // The error domain must be known before the first answer that uses it arrives.
    SecretServiceStore() { no_session_error_domain(); }

    Expected<std::string, CredentialError> read(const CredentialEntry& entry) override {
        const AttributesPtr attributes = attributes_of(entry);
        const Lookup found = TRY(on_service([&](SecretService* service, GError** error) {
            return look_up(service, attributes.get(), error);
        }));
        const ValuePtr& value = found.secret;
        if (!value) {
            const auto kind =
                found.locked ? CredentialError::Kind::Locked : CredentialError::Kind::NoCredential;
            return Unexpected(CredentialError{kind, {}, 0});
        }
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
        const Removal removal = TRY(on_service([&](SecretService* service, GError** error) {
            return remove_all(service, attributes.get(), error);
        }));
        switch (removal) {
            case Removal::Removed:
                return {};
            case Removal::NothingStored:
                return Unexpected(CredentialError{CredentialError::Kind::NoCredential, {}, 0});
            case Removal::StillLocked:
                break;
        }
        return Unexpected(CredentialError{CredentialError::Kind::Locked, {}, 0});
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
