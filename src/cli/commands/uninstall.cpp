// rpkg uninstall: puts back the original that rpkg install kept, as rpkg restore does, and only
// while the package is still what the install made of it: after an update of the game the
// backup is an older version, and putting it back would break the game. The run is the pack
// layer's, which the installer's window runs too.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "pack/install_run.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

struct UninstallOptions {
    std::string path;
    std::string pack;
};

const char kCommand[] = "uninstall";

int RunUninstall(const UninstallOptions& o) {
    InstallRunOptions run;
    run.path = o.path;
    run.pack = o.pack;
    run.passPath = "rpkg uninstall PATH";
    TerminalListener listener(kCommand);
    InstallOutcome outcome;
    const Status uninstalled = cli::RunUninstall(run, listener, outcome);
    return uninstalled ? kExitOk : Fail(kCommand, uninstalled.failure());
}

}  // namespace

void AddUninstallCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<UninstallOptions>();
    CLI::App* cmd = app.add_subcommand(
        "uninstall", "Put back the original that rpkg install kept (for players)");
    cmd->footer(
        "Puts PACKAGE.bak back in place of the package, as rpkg restore does, when the package is\n"
        "what installing this pack made of it and the backup is the original the pack was made\n"
        "for. After an update of the game neither is touched: the backup is then an older\n"
        "version, and putting it back would break the game. A package that is the original\n"
        "already is left as it is (exit 0). PATH and the pack are found as rpkg install finds\n"
        "them.\n");
    cmd->add_option("path", o->path, "the package, or the folder that holds it");
    cmd->add_option("--pack", o->pack,
                    "the pack's folder (default: the folder of this rpkg, else the current one)");
    runs.Add(cmd, [o] { return RunUninstall(*o); });
}

}  // namespace rpkg::cli
