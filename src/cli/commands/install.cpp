// rpkg install: what a player runs (or double-clicks) in an unpacked translation pack. It
// installs only into the very package the pack was made for, told by its size and SHA-256,
// through rpkg patch --backup; so the original is kept as PACKAGE.bak, a run twice finds the
// translation installed, and a package the game's update changed is left alone.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "install/backup.h"
#include "install/files.h"
#include "install/patch_run.h"
#include "install/paths.h"
#include "install/restore_run.h"
#include "pack/folder.h"
#include "rpkgpatch/package_info.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

const char kCommand[] = "install";

struct InstallOptions {
    std::string path;
    std::string pack;
    std::string progress = "auto";
};

std::string Described(const FileDigest& d) {
    return std::to_string(d.size) + " bytes, SHA-256 " + d.sha256;
}

// Why a package that is neither the original nor this translation's result is refused.
int RefuseOtherPackage(const TranslationPack& pack, const std::string& package,
                       const FileDigest& found) {
    rpkgpatch::PackageInfo info;
    std::string ignored;
    const rpkgpatch::PackageVariant variant = pack.manifest.variant == "plain"
                                                  ? rpkgpatch::PackageVariant::kPlain
                                                  : rpkgpatch::PackageVariant::kPatch;
    const bool patched = rpkgpatch::ReadPackageInfo(package, variant, info, ignored,
                                                    rpkgpatch::EntryKinds::kLeftUnread) &&
                         ReadPatchState(info) == PatchState::kPatched;
    if (patched) {
        const std::string way = Exists(BackupPathFor(package))
                                    ? "Put its original back first (rpkg uninstall with the pack "
                                      "that installed it, or rpkg restore " +
                                          package + "), then install again"
                                    : "Put the original game file back first (the game's own "
                                      "file check does that), then install again";
        return Fail(kCommand, package +
                                  ": was patched already by something else (another "
                                  "translation, or another release of this one). " +
                                  way + ". Nothing was changed");
    }
    return Fail(kCommand, package + ": is not the version of the game " + pack.Title() +
                              " was made for (" + Described(found) + "; it needs " +
                              Described(pack.manifest.original) +
                              "). If the game was updated, a release of the translation for "
                              "the new version is needed. Nothing was changed");
}

int RunInstall(const InstallOptions& o) {
    TranslationPack pack;
    if (!FindPack(kCommand, o.pack, pack)) return kExitRefused;
    std::string package;
    if (!FindPackage(kCommand, pack, o.path, package)) return kExitRefused;

    Report("rpkg install: checking %s\n", package.c_str());
    FileDigest found;
    if (!DigestPackage(kCommand, package, found)) return kExitRefused;
    if (found == pack.manifest.patched) {
        Report("rpkg install: %s is installed already in %s; nothing to do\n", pack.Title().c_str(),
               package.c_str());
        return kExitOk;
    }
    if (found != pack.manifest.original) return RefuseOtherPackage(pack, package, found);

    // The original goes to PACKAGE.bak, as rpkg patch --backup keeps it. One that is there
    // already and is this very original (the game's file check put the package back after an
    // install) is as good; anything else there is the user's and stays.
    const std::string backup = BackupPathFor(package);
    bool keepOriginal = true;
    if (Exists(backup) && !BackupIsThePackage(package, backup)) {
        FileDigest kept;
        if (!DigestPackage(kCommand, backup, kept)) return kExitRefused;
        if (kept != pack.manifest.original) {
            return Fail(kCommand, backup +
                                      ": exists already and is not the original this "
                                      "translation was made for; install keeps the original "
                                      "there, so move " +
                                      backup + " away first. Nothing was changed");
        }
        keepOriginal = false;
    }

    PatchOptions patch;
    patch.package = package;
    patch.dict = pack.Dictionary();
    patch.replacements = pack.Replacements();
    patch.variant = pack.manifest.variant;
    patch.backup = keepOriginal;
    patch.progress = o.progress;
    patch.summary = false;
    const int patched = RunPatch(patch);
    if (patched != kExitOk) {
        Fail(kCommand, pack.Title() + " was not installed; " + package + " is as it was");
        return patched;
    }

    // The pack names what the install makes; anything else goes back to the original.
    FileDigest result;
    if (!DigestPackage(kCommand, package, result)) return kExitRefused;
    if (result != pack.manifest.patched) {
        const std::string mismatch = package +
                                     ": the installed package is not what the pack was made "
                                     "to give (" +
                                     Described(result) + "; the pack says " +
                                     Described(pack.manifest.patched) + ")";
        // Only a restore that succeeded put the original back; otherwise the user must know
        // that the package is the mismatched one and where the original still is.
        if (RunRestore(RestoreOptions{package}) == kExitOk) {
            return Fail(kCommand, mismatch + ", so the original was put back");
        }
        return Fail(kCommand,
                    mismatch + ", and the original could not be put back (see above): " + package +
                        " holds the mismatched result; the original is kept as " + backup);
    }
    Report(
        "rpkg install: done: %s is installed in %s. The original is kept as %s; rpkg uninstall "
        "puts it back.\n",
        pack.Title().c_str(), package.c_str(), backup.c_str());
    return kExitOk;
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
        "asked for on a terminal. Only the package the translation was made for is patched\n"
        "(its size and SHA-256); its original is kept as PACKAGE.bak. A package that has the\n"
        "translation already is left as it is.\n");
    cmd->add_option("path", o->path, "the package, or the folder that holds it");
    cmd->add_option("--pack", o->pack,
                    "the pack's folder (default: the folder of this rpkg, else the current one)");
    cmd->add_option("--progress", o->progress,
                    "the progress bar: auto (on a terminal), always or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    runs.Add(cmd, [o] { return RunInstall(*o); });
}

}  // namespace rpkg::cli
