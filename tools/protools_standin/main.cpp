// protools-standin: a test program that plays Pro Tools for the PTSL client on loopback.
// Never shipped. It prints the PTSL port and the control port on standard output, one line
// each, and runs until a control request says "quit" or it gets SIGINT or SIGTERM.
#include <signal.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "session_file.h"
#include "standin.h"

int main(int argc, char** argv) {
    CLI::App app{"Pro Tools stand-in: PTSL over gRPC on 127.0.0.1 with an edit model"};
    standin::Config config;
    config.port = 31416;
    config.control_port = 0;
    std::string scenario;
    app.add_option("--port", config.port, "PTSL port (0 takes a free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--control-port", config.control_port,
                   "JSON control API port (0 takes a free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--weaver", config.weaver, "the weaver program that reads AAF files");
    app.add_option("--home", config.home, "home folder holding Documents/Pro Tools");
    app.add_option("--runfile", config.runfile, "file naming the pid and ports while running");
    app.add_option("--scenario", scenario, "a scenario file to load at start")
        ->check(CLI::ExistingFile);
    app.add_option("--release", config.release,
                   "the Pro Tools release to play: 2024.06, 2025.06 or 2025.10 (default the "
                   "newest, or PTSL_STANDIN_RELEASE)");
    app.add_option("--schema-dir", config.schema_dir,
                   "the folder of the PTSL schema files ptsl-<release>.json (default "
                   "PTSL_SCHEMA_DIR, else the build's)");
    CLI11_PARSE(app, argc, argv);
    if (config.home.empty())
        if (const char* home = std::getenv("HOME"))
            config.home = home;

    // pgrep -x "Pro Tools" must find us, as it finds the real application.
    ::prctl(PR_SET_NAME, "Pro Tools", 0, 0, 0);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // before any thread starts

    try {
        standin::Standin standin(config);
        if (!scenario.empty())
            standin.control(
                {{"action", "load_scenario"}, {"scenario", standin::read_json_file(scenario)}});
        std::cout << "PTSL port " << standin.port() << "\ncontrol port " << standin.control_port()
                  << std::endl;
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&signals, &sig);
            standin.control({{"action", "quit"}});
        });
        waiter.detach();
        standin.wait_for_quit();
    } catch (const std::exception& e) {
        std::cerr << "protools-standin: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
