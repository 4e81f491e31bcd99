// Stands for the new release after an update: removes what the install kept of the old program, as the
// program's start does, and writes "new program" and the arguments it was started with, one a line, to the
// file that BRONDAL_TEST_REPORT names.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/update/update_install.hpp"

int main(int argc, char** argv) {
    const char* report = std::getenv("BRONDAL_TEST_REPORT");
    if (report == nullptr) return 2;
    std::ofstream out(report, std::ios::binary);
    const auto removed =
        brondal::app::update::remove_previous_program(std::filesystem::read_symlink("/proc/self/exe"));
    if (!removed) out << "the old program stays: " << removed.error() << '\n';
    out << "new program\n";
    for (int i = 1; i < argc; ++i)
        out << argv[i] << '\n';
    return out ? 0 : 3;
}
