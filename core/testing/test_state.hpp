#pragma once

// An application state for tests: a temporary folder holding the settings file and one game install
// (added as the user's extra folder), the default game folders pointed at an empty Wine prefix, an
// in-memory credential store, and the fake sources unless a test gives others.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/testing/fake_source.hpp"
#include "core/testing/memory_credential_store.hpp"

namespace brondal::core::testing {

class TestState {
  public:
    explicit TestState(sources::SourceList source_list = fake_sources(), Settings settings = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "brondal-state-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        setenv("WINEPREFIX", (root_ / "wine").c_str(), 1);
        settings.extraFolders.push_back(install());
        state_ = std::make_unique<AppState>(std::move(source_list), root_ / "config" / "settings.json",
                                            std::move(settings), credentials);
    }
    ~TestState() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestState(const TestState&) = delete;
    TestState& operator=(const TestState&) = delete;

    AppState& state() { return *state_; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path install() const { return root_ / "World of Warcraft"; }
    std::filesystem::path account_folder(std::string_view account) const {
        return install() / "_retail_" / "WTF" / "Account" / account;
    }

    // Writes an account-wide SavedVariables file and gives its path.
    std::filesystem::path write_account_file(std::string_view account, std::string_view file_name,
                                             std::string_view text) const {
        return write(account_folder(account) / "SavedVariables" / file_name, text);
    }
    // Writes a per-character SavedVariables file and gives its path.
    std::filesystem::path write_character_file(std::string_view account, std::string_view realm,
                                               std::string_view character, std::string_view file_name,
                                               std::string_view text) const {
        return write(account_folder(account) / realm / character / "SavedVariables" / file_name, text);
    }

    MemoryCredentialStore credentials;

  private:
    static std::filesystem::path write(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::filesystem::path root_;
    std::unique_ptr<AppState> state_;
};

}  // namespace brondal::core::testing
