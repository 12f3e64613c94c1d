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
#include "terminal/printable.h"

namespace rpkg::cli {
namespace {

std::string Described(const FileDigest& d) {
    return std::to_string(d.size) + " bytes, SHA-256 " + d.sha256;
}

// Why a package that is neither the original nor this translation's result is refused.
Failure RefuseOtherPackage(const TranslationPack& pack, const std::string& package,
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
        return Failure{ShownPath(package),
                       "was patched already by something else (another translation, or another "
                       "release of this one). " +
                           way + ". Nothing was changed",
                       ""};
    }
    return Failure{ShownPath(package),
                   "is not the version of the game " + pack.Title() + " was made for (" +
                       Described(found) + "; it needs " + Described(pack.manifest.original) +
                       "). If the game was updated, a release of the "
                       "translation for the new version is needed. Nothing "
                       "was changed",
                   ""};
}

// The backup install would keep: refused when something else is in its place; `keepOriginal`
// false when the original is there already.
Status CheckBackupPlace(const TranslationPack& pack, const std::string& backup, bool& keepOriginal,
                        const std::string& package) {
    keepOriginal = true;
    // One that is there already and is this very original (the game's file check put the
    // package back after an install) is as good; anything else there is the player's and stays.
    if (!Exists(backup) || BackupIsThePackage(package, backup)) return {};
    const Result<FileDigest> kept = DigestPackage(backup);
    if (!kept) return kept.status();
    if (*kept != pack.manifest.original) {
        return Failure{ShownPath(backup),
                       "exists already and is not the original this translation was made for; "
                       "install keeps the original there, so move it away first. Nothing was "
                       "changed",
                       ""};
    }
    keepOriginal = false;
    return {};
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

Status Install(const InstallRunOptions& o, PatchTranslation& translation, RunListener& listener,
               InstallOutcome& outcome) {
    outcome = InstallOutcome::kRefused;
    TranslationPack pack;
    const Status packFound = FindPack(o.pack, pack);
    if (!packFound) return packFound;
    const Result<std::string> found = FindPackage(pack, o.path, o.passPath, listener);
    if (!found) return found.status();
    const std::string& package = *found;

    listener.Action("found the game's package " + ShownPath(package) + "; checking its version");
    const Result<FileDigest> digest = DigestPackage(package);
    if (!digest) return digest.status();
    if (*digest == pack.manifest.patched) {
        outcome = InstallOutcome::kNothingToDo;
        listener.Action(pack.Title() + " is installed already in " + ShownPath(package) +
                        "; nothing to do. To remove it, " + o.uninstallHint + ".");
        return {};
    }
    if (*digest != pack.manifest.original) return RefuseOtherPackage(pack, package, *digest);
    const std::string backup = BackupPathFor(package);
    bool keepOriginal = true;
    const Status backupPlace = CheckBackupPlace(pack, backup, keepOriginal, package);
    if (!backupPlace) return backupPlace;

    outcome = InstallOutcome::kFailed;
    listener.Action("installing " + pack.Title());
    PatchOptions patch;
    patch.package = package;
    patch.dict = pack.Dictionary();
    patch.replacements = pack.Replacements();
    patch.variant = pack.manifest.variant;
    patch.backup = keepOriginal;
    const Result<PatchReport> report = RunPatch(patch, translation, listener);
    if (!report) {
        // The run's own reason first, then what it means for the player.
        listener.Error(PrintableMessage(report.failure()));
        return Failure{"",
                       pack.Title() + " was not installed; " + ShownPath(package) + " is as it was",
                       "", report.failure().exitCode};
    }

    // The pack names what the install makes; anything else goes back to the original.
    const Result<FileDigest> result = DigestPackage(package);
    if (!result) return result.status();
    if (*result != pack.manifest.patched) {
        const std::string mismatch =
            "the installed package is not what the pack was made to give (" + Described(*result) +
            "; the pack says " + Described(pack.manifest.patched) + ")";
        // Only a restore that succeeded put the original back; otherwise the player must know
        // that the package is the mismatched one and where the original still is.
        const Result<RestoreReport> restored = RunRestore(RestoreOptions{package}, listener);
        if (restored)
            return Failure{ShownPath(package), mismatch + ", so the original was put back", ""};
        listener.Error(PrintableMessage(restored.failure()));
        return Failure{ShownPath(package),
                       mismatch +
                           ", and the original could not be put back (see above): the package "
                           "holds the mismatched result; the original is kept as " +
                           ShownPath(backup),
                       ""};
    }
    outcome = InstallOutcome::kDone;
    listener.Action("done: " + pack.Title() + " is installed in " + ShownPath(package) +
                    WhatChanged(*report) + ". The original is kept as " + ShownPath(backup) +
                    "; to put it back, " + o.uninstallHint + ".");
    return {};
}

Status Uninstall(const InstallRunOptions& o, RunListener& listener, InstallOutcome& outcome) {
    outcome = InstallOutcome::kRefused;
    TranslationPack pack;
    const Status packFound = FindPack(o.pack, pack);
    if (!packFound) return packFound;
    const Result<std::string> at = FindPackage(pack, o.path, o.passPath, listener);
    if (!at) return at.status();
    const std::string& package = *at;

    const Result<FileDigest> found = DigestPackage(package);
    if (!found) return found.status();
    const std::string backup = BackupPathFor(package);
    if (*found == pack.manifest.original) {
        outcome = InstallOutcome::kNothingToDo;
        listener.Action(ShownPath(package) + " is the original already; nothing to do");
        return {};
    }
    if (*found != pack.manifest.patched) {
        // After an update of the game the backup is an older version, and putting it back
        // would break the game.
        const std::string kept = Exists(backup) ? ", so the original kept as " + ShownPath(backup) +
                                                      " is not put back over it"
                                                : "";
        return Failure{ShownPath(package),
                       "is not what installing " + pack.Title() +
                           " made of it (the game was updated, or something "
                           "else patched it)" +
                           kept + ". Nothing was changed",
                       ""};
    }
    if (!Exists(backup)) {
        return Failure{ShownPath(backup),
                       "not there, so there is no original to put back (the game's own file "
                       "check restores it). Nothing was changed",
                       ""};
    }
    const Result<FileDigest> kept = DigestPackage(backup);
    if (!kept) return kept.status();
    if (*kept != pack.manifest.original) {
        return Failure{ShownPath(backup),
                       "is not the original " + pack.Title() +
                           " was made for, so it is not put back. Nothing was "
                           "changed",
                       ""};
    }
    outcome = InstallOutcome::kFailed;
    const Result<RestoreReport> restored = RunRestore(RestoreOptions{package}, listener);
    if (!restored) return restored.status();
    outcome = InstallOutcome::kDone;
    listener.Action("done: " + ShownPath(package) + " is the original again; " + pack.Title() +
                    " is removed");
    return {};
}

}  // namespace

Status RunInstall(const InstallRunOptions& options, PatchTranslation& translation,
                  RunListener& listener, InstallOutcome& outcome) {
    return Install(options, translation, listener, outcome);
}

Status RunUninstall(const InstallRunOptions& options, RunListener& listener,
                    InstallOutcome& outcome) {
    return Uninstall(options, listener, outcome);
}

std::string ShownPath(const std::string& path) {
    const std::string shown = Printable(path);
    return path.find_first_of(" \t") == std::string::npos ? shown : "\"" + shown + "\"";
}

std::string Counted(unsigned long long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace rpkg::cli
