// Stands for the running program that installs an update of itself: it downloads and checks the release
// that the BRONDAL_TEST_* variables describe, puts it in the place of its own executable and becomes it
// with its own arguments. Whatever fails is written to the report file, and the program ends with 1.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/update/update_install.hpp"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brondal::app;
    OfferedRelease release;
    release.version = variable("BRONDAL_TEST_VERSION");
    release.download_url = variable("BRONDAL_TEST_URL");
    release.signature = variable("BRONDAL_TEST_SIGNATURE");
    update::UpdaterConfig config{{}, variable("BRONDAL_TEST_PUBKEY"), "0.3.11"};
    const std::vector<char*> arguments(argv, argv + argc + 1);

    std::string failure;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    auto package = update::fetch_verified_package(release, config, executable);
    if (!package) {
        failure = package.error();
    } else {
        failure = update::install_executable(std::move(*package), executable,
                                             [&](const std::filesystem::path& path) {
                                                 ::execv(path.c_str(), arguments.data());
                                                 return std::string(std::strerror(errno));
                                             });
    }
    std::ofstream(variable("BRONDAL_TEST_REPORT"), std::ios::binary) << "old program: " << failure << '\n';
    return 1;
}
