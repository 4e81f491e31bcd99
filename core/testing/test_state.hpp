#pragma once

// An application state for tests: a temporary folder holding the settings file and one game install
// (added as the user's extra folder), the default game folders pointed at an empty Wine prefix, an
// in-memory credential store, and the fake sources unless a test gives others.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/state/app_state.hpp"
#include "core/testing/fake_source.hpp"
#include "core/testing/memory_credential_store.hpp"
#include "platform/testing/temp_folder.hpp"

namespace brondal::core::testing {

class TestState {
  public:
    explicit TestState(sources::SourceList source_list = fake_sources(), Settings settings = {}) {
        setenv("WINEPREFIX", (root() / "wine").c_str(), 1);
        settings.extraFolders.push_back(install());
        state_ = std::make_unique<AppState>(std::move(source_list), root() / "config" / "settings.json",
                                            std::move(settings), credentials);
    }

    AppState& state() { return *state_; }
    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path install() const { return root() / INSTALL; }
    std::filesystem::path account_folder(std::string_view account) const {
        return root() / account_in(account);
    }

    // Writes an account-wide SavedVariables file and gives its path.
    std::filesystem::path write_account_file(std::string_view account, std::string_view file_name,
                                             std::string_view text) const {
        return folder_.write(account_in(account) / "SavedVariables" / file_name, text);
    }
    // Writes a per-character SavedVariables file and gives its path.
    std::filesystem::path write_character_file(std::string_view account, std::string_view realm,
                                               std::string_view character, std::string_view file_name,
                                               std::string_view text) const {
        return folder_.write(account_in(account) / realm / character / "SavedVariables" / file_name, text);
    }

    MemoryCredentialStore credentials;

  private:
    static constexpr std::string_view INSTALL = "World of Warcraft";
    static std::filesystem::path account_in(std::string_view account) {
        return std::filesystem::path(INSTALL) / "_retail_" / "WTF" / "Account" / account;
    }

    // Declared after `credentials` and before the state, so the state goes first and the folder last.
    brondal::testing::TempFolder folder_;
    std::unique_ptr<AppState> state_;
};

}  // namespace brondal::core::testing
