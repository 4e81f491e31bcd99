#include "app/update/update_install.hpp"

#include <array>
#include <optional>
#include <system_error>

#include "app/update/http_status.hpp"
#include "app/update/minisign.hpp"
#include "app/update/semantic_version.hpp"
#include "app/update/update_check.hpp"
#include "platform/files.hpp"

namespace brondal::app::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ELF_MAGIC =
    "\x7f"
    "ELF";

// Versions compare as semantic versions when both read as one, else as the texts they are.
bool same_version(std::string_view signed_text, std::string_view announced_text) {
    const auto signed_version = parse_semantic_version(without_v_prefix(signed_text));
    const auto announced = parse_semantic_version(without_v_prefix(announced_text));
    if (signed_version && announced) return *signed_version == *announced;
    return signed_text == announced_text;
}

Expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                 std::string_view announced) {
    const auto signed_text = signed_version(trusted_comment);
    if (!signed_text || same_version(*signed_text, announced)) return {};
    return Unexpected("The update was signed for version " + std::string(*signed_text) +
                      " but the update endpoint announced version " + std::string(announced) +
                      ". The endpoint response may have been tampered with to force installing a different "
                      "release.");
}

// Each class that may read the old program may run the new one; only its owner may write it, since whoever
// else could would run their own code in the place of the checked program.
fs::perms executable_permissions(fs::perms old) {
    using enum fs::perms;
    fs::perms kept = old & (owner_all | group_read | group_exec | others_read | others_exec);
    kept |= owner_exec;
    if ((kept & group_read) != none) kept |= group_exec;
    if ((kept & others_read) != none) kept |= others_exec;
    return kept;
}

// A folder closed to this user's writes, as against a disk that is full or failing.
bool refuses_this_user(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::read_only_file_system;
}

fs::path temporary_beside(const fs::path& executable) {
    return executable.parent_path() / ("." + executable.filename().string() + ".update");
}

// The old program's second name while the new one takes its place, until the new one runs.
fs::path previous_beside(const fs::path& executable) {
    return executable.parent_path() / ("." + executable.filename().string() + ".previous");
}

}  // namespace

std::unique_lock<std::mutex> begin_install() {
    static std::mutex installing;
    return std::unique_lock(installing, std::try_to_lock);
}

Expected<void, std::string> check_replaceable(const fs::path& executable) {
    const auto running = platform::file_metadata(executable);
    if (!running) return Unexpected(running.error().message());
    // The new program is about as large as the running one, and both are on the disk until the rename.
    const auto probed = platform::probe_temporary_file(temporary_beside(executable), running->size);
    if (probed) return {};
    if (refuses_this_user(probed.error())) {
        return Unexpected("this user can't replace the program in " + executable.parent_path().string() +
                          " (" + probed.error().message() +
                          "): it was installed for all users, so update it the way it was installed.");
    }
    return Unexpected(probed.error().message());
}

Expected<platform::ReplacementFile, std::string> new_program_file(const fs::path& executable) {
    auto file = platform::ReplacementFile::create(executable, temporary_beside(executable));
    if (!file) return Unexpected(file.error().message());
    return std::move(*file);
}

Expected<platform::ReplacementFile, std::string> fetch_verified_package(const OfferedRelease& release,
                                                                        const UpdaterConfig& config,
                                                                        const fs::path& executable) {
    platform::ReplacementFile package = TRY(new_program_file(executable));
    std::optional<std::error_code> write_failure;
    // Only the package goes to the file. A redirect's body is read and dropped (curl follows only what it
    // read to the end); a failure's is not read at all.
    const core::BodySink into_file = [&](std::uint16_t status, std::string_view piece) {
        if (status >= 300 && status <= 399) return true;
        if (status < 200 || status > 299) return false;
        auto written = package.write(piece);
        if (!written) write_failure = written.error();
        return written.has_value();
    };
    core::HttpClient http(updater_user_agent(config.current_version), config.download_limits);
    core::Request request{core::Method::Get, release.download_url};
    request.headers.push_back({"Accept", "application/octet-stream"});
    const core::Response response = TRY(http.send(request, into_file));
    if (write_failure) return Unexpected(write_failure->message());
    if (response.status < 200 || response.status > 299)
        return Unexpected("Download request failed with status: " + status_with_reason(response.status));
    if (!response.body_complete)
        return Unexpected(core::failure_text("error decoding response body", release.download_url));

    std::uint64_t offset = 0;
    const DataReader from_file = [&](std::span<char> buffer) -> Expected<std::size_t, std::string> {
        const auto got = package.read_at(offset, buffer);
        if (!got) return Unexpected(got.error().message());
        offset += *got;
        return *got;
    };
    const std::string trusted_comment = TRY(verify_minisign(from_file, config.pubkey, release.signature));
    TRY(check_signed_version(trusted_comment, release.version));
    std::array<char, ELF_MAGIC.size()> magic{};
    const auto got = package.read_at(0, magic);
    if (!got) return Unexpected(got.error().message());
    if (std::string_view(magic.data(), *got) != ELF_MAGIC)
        return Unexpected(std::string(INVALID_BINARY_FORMAT));
    return package;
}

std::string install_executable(platform::ReplacementFile package, const fs::path& executable,
                               const ReplaceProcess& replace_process) {
    const auto running = platform::file_metadata(executable);
    if (!running) return running.error().message();
    // The old program keeps a name of its own, so that the executable's path holds the old program or the
    // new one at every instant and the old one can go back there in one step.
    const fs::path previous = previous_beside(executable);
    if (auto replaced = package.commit_keeping(previous, executable_permissions(running->permissions));
        !replaced)
        return replaced.error().message();

    std::string failure = replace_process(executable);
    if (auto restored = platform::put_back(previous, executable); !restored)
        failure += "; the previous version could not be put back: " + restored.error().message();
    return failure;
}

Expected<void, std::string> remove_previous_program(const fs::path& executable) {
    auto removed = platform::remove_file(previous_beside(executable));
    if (!removed) return Unexpected(removed.error().message());
    return {};
}

}  // namespace brondal::app::update
