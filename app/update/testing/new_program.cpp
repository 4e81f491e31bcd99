// Stands for the new release after an update: writes "new program" and the arguments it was started
// with, one a line, to the file that BRONDAL_TEST_REPORT names.

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* report = std::getenv("BRONDAL_TEST_REPORT");
    if (report == nullptr) return 2;
    std::ofstream out(report, std::ios::binary);
    out << "new program\n";
    for (int i = 1; i < argc; ++i)
        out << argv[i] << '\n';
    return out ? 0 : 3;
}
