// The fake Brondal site as a process of its own, for the desktop run:
//
//   brondal_e2e_site serve FOLDER    serves the site of desktop_site.hpp over FOLDER; writes its address
//                                    and a line feed on standard output once it answers, then serves
//                                    until standard input closes or it gets SIGTERM or SIGINT
//   brondal_e2e_site game-tree DIR   writes the game install of the end-to-end tests into DIR

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <thread>

#include "tests/e2e_desktop/desktop_site.hpp"
#include "tests/e2e_world.hpp"

namespace {

int usage() {
    std::cerr << "usage: brondal_e2e_site serve FOLDER | game-tree DIR\n";
    return 2;
}

int serve(const std::filesystem::path& folder) {
    // Blocked before any thread starts, so that only the wait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    brondal::tests::DesktopSite site(folder);
    std::cout << site.url() << std::endl;

    std::thread([] {
        char byte = 0;
        while (read(STDIN_FILENO, &byte, 1) > 0) {
        }
        kill(getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string_view command = argv[1];
    if (command == "serve") return serve(argv[2]);
    if (command == "game-tree") {
        brondal::tests::GameTree tree(argv[2]);
        return 0;
    }
    return usage();
}
