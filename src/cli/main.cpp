// rpkg: installs a translation into a game's resource package, and the tools around it.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.h"

namespace rpkg::cli {

int& ExitCode() {
    static int code = kExitOk;
    return code;
}

}  // namespace rpkg::cli

int main(int argc, char** argv) {
    CLI::App app{
        "rpkg: installs a fan translation into a resource package (pc_rpkg): rebuilds it with\n"
        "replacement files, translates the subtitles of its movies from a dictionary, and puts\n"
        "the rebuilt package in place of the old one.",
        "rpkg"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "rpkg 0.1.0");
    rpkg::cli::AddHostCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : rpkg::cli::kExitUsage;
    }
    return rpkg::cli::ExitCode();
}
