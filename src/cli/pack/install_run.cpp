// The install and the uninstall a player runs: the package found and told by its size and
// SHA-256, then the install layer's patch run (the original kept as PACKAGE.bak) or its restore
// run, and every line in words for a player: what was found, what was done, what to do next.
#include "pack/install_run.h"

#include <string>

#include "install/backup.h"
#include "install/files.h"
#include "install/paths.h"
#include "install/restore_run.h"
#include "rpkgpatch/package_info.h"
#include "terminal/exit_codes.h"
#include "terminal/terminal.h"

namespace rpkg::cli {
namespace {

const char kInstall[] = "install";
const char kUninstall[] = "uninstall";

// The lines of the patch and restore runs, under the name of the command the player ran: a
// player ran install, not patch. The restore run's report line is left out; uninstall says
// what it did in its own words.
class InTheNameOf : public MessageSink {
  public:
    explicit InTheNameOf(const std::string& command) : command_(command), scope_(this) {}

    void Message(MessageKind kind, const std::string&, const std::string& text) override {
        MessagesTo outer(scope_.Previous());
        switch (kind) {
            case MessageKind::kFailure:
                Fail(command_, text);
                break;
            case MessageKind::kNote:
                Note(command_, text);
                break;
            case MessageKind::kReport:
                break;
        }
    }

  private:
    std::string command_;
    MessagesTo scope_;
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
        const std::string way =
            Exists(BackupPathFor(package))
                ? "Put its original back first (uninstall the translation that installed it, "
                  "with its own installer), then install again"
                : "Put the original game file back first (the game's own file check does "
                  "that), then install again";
        return Fail(kInstall, ShownPath(package) +
                                  ": was patched already by something else (another "
                                  "translation, or another release of this one). " +
                                  way + ". Nothing was changed");
    }
    return Fail(kInstall, ShownPath(package) + ": is not the version of the game " + pack.Title() +
                              " was made for (" + Described(found) + "; it needs " +
                              Described(pack.manifest.original) +
                              "). If the game was updated, a release of the translation for "
                              "the new version is needed. Nothing was changed");
}

// The backup install would keep: false after reporting when something else is in its place;
// `keepOriginal` false when the original is there already.
bool CheckBackupPlace(const TranslationPack& pack, const std::string& backup, bool& keepOriginal,
                      const std::string& package) {
    keepOriginal = true;
    // One that is there already and is this very original (the game's file check put the
    // package back after an install) is as good; anything else there is the player's and stays.
    if (!Exists(backup) || BackupIsThePackage(package, backup)) return true;
    FileDigest kept;
    if (!DigestPackage(kInstall, backup, kept)) return false;
    if (kept != pack.manifest.original) {
        Fail(kInstall, ShownPath(backup) +
                           ": exists already and is not the original this translation was "
                           "made for; install keeps the original there, so move it away "
                           "first. Nothing was changed");
        return false;
    }
    keepOriginal = false;
    return true;
}

// What the installed translation changed, for the last line.
std::string WhatChanged(const PatchReport& r) {
    std::string what;
    if (r.result.translatedChunks > 0) {
        what = Counted(r.result.translatedChunks, "subtitle", "subtitles") + " translated";
    }
    if (r.result.entriesReplaced > 0) {
        if (!what.empty()) what += ", ";
        what += Counted(r.result.entriesReplaced, "file", "files") + " replaced";
    }
    return what.empty() ? std::string() : " (" + what + ")";
}

int Install(const InstallRunOptions& o, PatchTranslation& translation, InstallOutcome& outcome) {
    outcome = InstallOutcome::kRefused;
    TranslationPack pack;
    if (!FindPack(kInstall, o.pack, pack)) return kExitRefused;
    std::string package;
    if (!FindPackage(kInstall, pack, o.path, package)) return kExitRefused;

    Report("rpkg install: found the game's package %s; checking its version\n",
           ShownPath(package).c_str());
    FileDigest found;
    if (!DigestPackage(kInstall, package, found)) return kExitRefused;
    if (found == pack.manifest.patched) {
        outcome = InstallOutcome::kNothingToDo;
        Report("rpkg install: %s is installed already in %s; nothing to do. To remove it, %s.\n",
               pack.Title().c_str(), ShownPath(package).c_str(), o.uninstallHint.c_str());
        return kExitOk;
    }
    if (found != pack.manifest.original) return RefuseOtherPackage(pack, package, found);
    const std::string backup = BackupPathFor(package);
    bool keepOriginal = true;
    if (!CheckBackupPlace(pack, backup, keepOriginal, package)) return kExitRefused;

    outcome = InstallOutcome::kFailed;
    Report("rpkg install: installing %s\n", pack.Title().c_str());
    PatchOptions patch;
    patch.package = package;
    patch.dict = pack.Dictionary();
    patch.replacements = pack.Replacements();
    patch.variant = pack.manifest.variant;
    patch.backup = keepOriginal;
    patch.progress = o.progress;
    patch.summary = false;
    patch.watcher = o.watcher;
    patch.command = kInstall;
    PatchReport report;
    {
        InTheNameOf asInstall(kInstall);
        const int patched = RunPatch(patch, translation, report);
        if (patched != kExitOk) {
            Fail(kInstall,
                 pack.Title() + " was not installed; " + ShownPath(package) + " is as it was");
            return patched;
        }
    }

    // The pack names what the install makes; anything else goes back to the original.
    FileDigest result;
    if (!DigestPackage(kInstall, package, result)) return kExitRefused;
    if (result != pack.manifest.patched) {
        const std::string mismatch = ShownPath(package) +
                                     ": the installed package is not what the pack was made "
                                     "to give (" +
                                     Described(result) + "; the pack says " +
                                     Described(pack.manifest.patched) + ")";
        // Only a restore that succeeded put the original back; otherwise the player must know
        // that the package is the mismatched one and where the original still is.
        InTheNameOf asInstall(kInstall);
        if (RunRestore(RestoreOptions{package}) == kExitOk) {
            return Fail(kInstall, mismatch + ", so the original was put back");
        }
        return Fail(kInstall, mismatch +
                                  ", and the original could not be put back (see "
                                  "above): the package holds the mismatched result; the "
                                  "original is kept as " +
                                  ShownPath(backup));
    }
    outcome = InstallOutcome::kDone;
    Report(
        "rpkg install: done: %s is installed in %s%s. The original is kept as %s; to put it "
        "back, %s.\n",
        pack.Title().c_str(), ShownPath(package).c_str(), WhatChanged(report).c_str(),
        ShownPath(backup).c_str(), o.uninstallHint.c_str());
    return kExitOk;
}

int Uninstall(const InstallRunOptions& o, InstallOutcome& outcome) {
    outcome = InstallOutcome::kRefused;
    TranslationPack pack;
    if (!FindPack(kUninstall, o.pack, pack)) return kExitRefused;
    std::string package;
    if (!FindPackage(kUninstall, pack, o.path, package)) return kExitRefused;

    FileDigest found;
    if (!DigestPackage(kUninstall, package, found)) return kExitRefused;
    const std::string backup = BackupPathFor(package);
    if (found == pack.manifest.original) {
        outcome = InstallOutcome::kNothingToDo;
        Report("rpkg uninstall: %s is the original already; nothing to do\n",
               ShownPath(package).c_str());
        return kExitOk;
    }
    if (found != pack.manifest.patched) {
        // After an update of the game the backup is an older version, and putting it back
        // would break the game.
        const std::string kept = Exists(backup) ? ", so the original kept as " + ShownPath(backup) +
                                                      " is not put back over it"
                                                : "";
        return Fail(kUninstall, ShownPath(package) + ": is not what installing " + pack.Title() +
                                    " made of it (the game was updated, or something else "
                                    "patched it)" +
                                    kept + ". Nothing was changed");
    }
    if (!Exists(backup)) {
        return Fail(kUninstall, ShownPath(backup) +
                                    ": not there, so there is no original to put back (the "
                                    "game's own file check restores it). Nothing was changed");
    }
    FileDigest kept;
    if (!DigestPackage(kUninstall, backup, kept)) return kExitRefused;
    if (kept != pack.manifest.original) {
        return Fail(kUninstall, ShownPath(backup) + ": is not the original " + pack.Title() +
                                    " was made for, so it is not put back. Nothing was changed");
    }
    outcome = InstallOutcome::kFailed;
    {
        InTheNameOf asUninstall(kUninstall);
        const int restored = RunRestore(RestoreOptions{package});
        if (restored != kExitOk) return restored;
    }
    outcome = InstallOutcome::kDone;
    Report("rpkg uninstall: done: %s is the original again; %s is removed\n",
           ShownPath(package).c_str(), pack.Title().c_str());
    return kExitOk;
}

}  // namespace

int RunInstall(const InstallRunOptions& options, PatchTranslation& translation,
               InstallOutcome& outcome) {
    return Install(options, translation, outcome);
}

int RunUninstall(const InstallRunOptions& options, InstallOutcome& outcome) {
    return Uninstall(options, outcome);
}

std::string ShownPath(const std::string& path) {
    return path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"";
}

std::string Counted(unsigned long long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace rpkg::cli
