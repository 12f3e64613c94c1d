// Which file rpkg patch rebuilds a package from. Subtitle keys name chunk offsets that a patch
// moves, and a patched package's texts are a translation already, so a patched package is
// rebuilt from the original kept beside it as PACKAGE.bak. The commands that read a package's
// subtitles for a translation (dict check --package, keys, merge) read that same file, by the
// same rule, so that what they say of a translation is what rpkg patch then does with it.
#pragma once

#include <string>

#include "common/outcome.h"
#include "rpkgpatch/package_info.h"

namespace rpkg::cli {

// What the FXFG record of a package's metadata says about it.
enum class PatchState { kUnknown, kOriginal, kPatched };
PatchState ReadPatchState(const rpkgpatch::PackageInfo& info);

// Where rpkg patch takes the package it rebuilds from.
enum class RebuiltFrom {
    kThePackage,  // its metadata does not say it was patched: the package itself
    kItsBackup,   // patched, and PACKAGE.bak is its original
    kNoOriginal,  // patched, and no original is at hand
};

// The decision, as a value: which file, and why not the backup when it is not that.
struct OriginalPackage {
    RebuiltFrom from = RebuiltFrom::kThePackage;
    std::string package;  // the package's file: a link's target, not the link
    std::string backup;   // PACKAGE.bak beside that file
    // kNoOriginal: why the backup is not the original, in words ("PACKAGE.bak is not there").
    std::string whyNoOriginal;
    // kItsBackup: the backup as read.
    rpkgpatch::PackageInfo original;

    // The file whose subtitles rpkg patch rebuilds: the backup, or the package.
    const std::string& Path() const { return from == RebuiltFrom::kItsBackup ? backup : package; }
};

// The rule. A package whose metadata says it was patched is rebuilt from PACKAGE.bak when that
// reads as a package of the same variant whose metadata says it is unpatched and whose entry
// table holds the same entries in the same order (a patch keeps them; another package's or
// another version's original does not). `package` is the package as read; the backup is read
// with `kinds`.
OriginalPackage FindOriginal(const rpkgpatch::PackageInfo& package, rpkgpatch::EntryKinds kinds);

// The package opened as `variant` says, and what rpkg patch rebuilds of it: `read` is that file
// as read with `kinds` (the backup's subtitles where the rule picks it, else the package's).
Status OpenWhatPatchRebuilds(const std::string& path, const std::string& variant,
                             OriginalPackage& found, rpkgpatch::PackageInfo& read,
                             rpkgpatch::EntryKinds kinds = rpkgpatch::EntryKinds::kRead);

// What a command that reads the package's subtitles tells `listener` of a patched one, `shown`
// being the package as the user named it: for kItsBackup the note "SHOWN is patched; " +
// `readAs` + " its original PACKAGE.bak, which rpkg patch rebuilds from" (`readAs`: "judged
// against", ...); for kNoOriginal the warning "SHOWN is patched (its metadata says so), and no
// original is at hand (WHY): " + `meaning`; nothing for a package that is not patched.
void TellPatched(const OriginalPackage& found, const std::string& shown, const std::string& readAs,
                 const std::string& meaning, RunListener& listener);

}  // namespace rpkg::cli
