// rpkg uninstall: puts back the original that rpkg install kept, through rpkg restore, and only
// while the package is still what the install made of it: after an update of the game the
// backup is an older version, and putting it back would break the game.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "install/backup.h"
#include "install/files.h"
#include "install/paths.h"
#include "install/restore_run.h"
#include "pack/folder.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "uninstall";

struct UninstallOptions {
    std::string path;
    std::string pack;
};

int RunUninstall(const UninstallOptions& o) {
    TranslationPack pack;
    if (!FindPack(kCommand, o.pack, pack)) return kExitRefused;
    std::string package;
    if (!FindPackage(kCommand, pack, o.path, package)) return kExitRefused;

    FileDigest found;
    if (!DigestPackage(kCommand, package, found)) return kExitRefused;
    const std::string backup = BackupPathFor(package);
    if (found == pack.manifest.original) {
        Report("rpkg uninstall: %s is the original already; nothing to do\n", package.c_str());
        return kExitOk;
    }
    if (found != pack.manifest.patched) {
        return Fail(kCommand, package + ": is not what installing " + pack.Title() +
                                  " made of it (the game was updated, or something else "
                                  "patched it), so " +
                                  backup + " is not put back over it. Nothing was changed");
    }
    if (!Exists(backup)) {
        return Fail(kCommand, backup +
                                  ": not there, so there is no original to put back (the "
                                  "game's own file check restores it). Nothing was changed");
    }
    FileDigest kept;
    if (!DigestPackage(kCommand, backup, kept)) return kExitRefused;
    if (kept != pack.manifest.original) {
        return Fail(kCommand, backup + ": is not the original " + pack.Title() +
                                  " was made for, so it is not put back. Nothing was changed");
    }
    const int restored = RunRestore(RestoreOptions{package});
    if (restored != kExitOk) return restored;
    Report("rpkg uninstall: done: %s is the original again\n", package.c_str());
    return kExitOk;
}

}  // namespace

void AddUninstallCommand(CLI::App& app, CommandRuns& runs) {
    auto o = std::make_shared<UninstallOptions>();
    CLI::App* cmd = app.add_subcommand(
        "uninstall", "Put back the original that rpkg install kept (for players)");
    cmd->footer(
        "Puts PACKAGE.bak back in place of the package, as rpkg restore does, when the package\n"
        "is what installing this pack made of it and the backup is the original the pack was\n"
        "made for. After an update of the game neither is touched. PATH and the pack are found\n"
        "as rpkg install finds them.\n");
    cmd->add_option("path", o->path, "the package, or the folder that holds it");
    cmd->add_option("--pack", o->pack,
                    "the pack's folder (default: the folder of this rpkg, else the current one)");
    runs.Add(cmd, [o] { return RunUninstall(*o); });
}

}  // namespace rpkg::cli
