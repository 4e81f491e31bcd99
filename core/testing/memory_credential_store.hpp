#pragma once

// A credential store in memory for tests, keyed by the target name like the real stores. It checks
// secrets as the real ones do and fails every call while `failure` is set, every read while
// `read_failure` is.

#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/locked.hpp"
#include "platform/credential_store.hpp"

namespace brondal::core::testing {

class MemoryCredentialStore final : public platform::CredentialStore {
  public:
    struct Contents {
        std::map<std::string, std::string> secrets;  // target name to secret
        std::vector<std::string> removed;            // target names, one per remove call that found one
        std::optional<platform::CredentialError> failure;
        // Reads alone fail with it while set, as when the store flickers between a read and the next call.
        std::optional<platform::CredentialError> read_failure;
        // Every call throws std::bad_alloc, as when memory has run out.
        bool out_of_memory = false;
    };

    Expected<std::string, platform::CredentialError> read(const platform::CredentialEntry& entry) override {
        throw_when_out_of_memory();
        auto contents = contents_.lock();
        if (contents->failure) return Unexpected(*contents->failure);
        if (contents->read_failure) return Unexpected(*contents->read_failure);
        const auto found = contents->secrets.find(entry.target());
        if (found == contents->secrets.end()) return Unexpected(no_credential());
        return found->second;
    }

    Expected<void, platform::CredentialError> write(const platform::CredentialEntry& entry,
                                                    std::string_view secret) override {
        TRY(platform::check_credential_secret(secret));
        throw_when_out_of_memory();
        auto contents = contents_.lock();
        if (contents->failure) return Unexpected(*contents->failure);
        contents->secrets[entry.target()] = std::string(secret);
        return {};
    }

    Expected<void, platform::CredentialError> remove(const platform::CredentialEntry& entry) override {
        throw_when_out_of_memory();
        auto contents = contents_.lock();
        if (contents->failure) return Unexpected(*contents->failure);
        if (contents->secrets.erase(entry.target()) == 0) return Unexpected(no_credential());
        contents->removed.push_back(entry.target());
        return {};
    }

    Locked<Contents>::Guard contents() { return contents_.lock(); }

  private:
    // Outside the lock, which the exception would leave broken.
    void throw_when_out_of_memory() {
        if (contents_.lock()->out_of_memory) throw std::bad_alloc();
    }

    static platform::CredentialError no_credential() {
        return {platform::CredentialError::Kind::NoCredential, {}, 0};
    }

    Locked<Contents> contents_;
};

}  // namespace brondal::core::testing
