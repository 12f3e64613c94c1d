// rpkg install: what a player runs (or double-clicks) in an unpacked translation pack. It
// installs only into the very package the pack was made for, told by its size and SHA-256,
// as rpkg patch --backup does; so the original is kept as PACKAGE.bak, a run twice finds the
// translation installed, and a package the game's update changed is left alone. The run is the
// pack layer's, which the installer's window runs too.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "pack/install_run.h"
#include "terminal/terminal.h"
#include "translation/patch_dictionary.h"

namespace rpkg::cli {
namespace {

struct InstallOptions {
    std::string path;
    std::string pack;
    std::string progress = "auto";
};

const char kCommand[] = "install";

int RunInstall(const InstallOptions& o) {
    InstallRunOptions run;
    run.path = o.path;
    run.pack = o.pack;
    run.passPath = "rpkg install PATH";
    PatchDictionary dictionary;
    TerminalListener listener(kCommand, ProgressModeNamed(o.progress));
    InstallOutcome outcome;
    const Status installed = cli::RunInstall(run, dictionary, listener, outcome);
    return installed ? kExitOk : Fail(kCommand, installed.failure());
}

}  // namespace

void AddInstallCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<InstallOptions>();
    CLI::App* cmd = app.add_subcommand(
        "install", "Install the translation of the pack this rpkg came with (for players)");
    cmd->footer(
        "Run from an unpacked translation pack (rpkg pack makes one), or start its rpkg without\n"
        "arguments. PATH is the game's package or the folder that holds it; without it the\n"
        "package is looked for in the pack's folder, beside it and in the current folder, and\n"
        "asked for on a terminal (elsewhere, pass PATH). The package is read whole before\n"
        "anything changes:\n"
        "\n"
        "- the original the pack was made for (its size and SHA-256): patched as rpkg patch\n"
        "--backup patches it, the original kept as PACKAGE.bak; afterwards the package's checksum\n"
        "must be the one the pack names, or the original is put back;\n"
        "- what installing the pack makes of it: \"installed already\", nothing changes (exit 0);\n"
        "- patched by something else (another translation, another release of this one): refused,\n"
        "uninstall that first (exit 1);\n"
        "- any other package (the game was updated): refused with the sizes and checksums.\n"
        "\n"
        "A PACKAGE.bak that is this very original is used as it is; one that is anything else is\n"
        "the player's, and install refuses rather than touch it. Stopped (Ctrl-C, the console\n"
        "closed), an install leaves the package as it was and nothing beside it. A package found\n"
        "in more than one place is changed only where the player says.\n");
    cmd->add_option("path", o->path, "the package, or the folder that holds it");
    cmd->add_option("--pack", o->pack,
                    "the pack's folder (default: the folder of this rpkg, else the current one)");
    cmd->add_option("--progress", o->progress,
                    "the progress bar: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    runs.Add(cmd, [o] { return RunInstall(*o); });
}

}  // namespace rpkg::cli
