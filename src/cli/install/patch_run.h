// The run of rpkg patch, for the commands that install a translation the same way: rpkg install
// patches through it, and rpkg pack rebuilds through it what the install will give.
#pragma once

#include <string>

#include "rpkgpatch/package_info.h"

namespace rpkg::cli {

struct PatchOptions {
    std::string package;
    std::string replacements;
    std::string dict;
    std::string variant;
    std::string progress = "auto";
    bool backup = false;
    bool dryRun = false;
    bool allowUnsorted = false;
    bool force = false;
    bool json = false;
    // The summary after a run; a command that patches on the way to something else says what
    // it did in its own words instead.
    bool summary = true;
    // --dict names a CSV or PO file, which the call reads as the dictionary text made of it:
    // GBK and sorted by construction.
    bool dictConverted = false;
};

// rpkg patch with these options: the exit code, after everything was reported.
int RunPatch(const PatchOptions& options);

// What the FXFG record of a package's metadata says about it.
enum class PatchState { kUnknown, kOriginal, kPatched };
PatchState ReadPatchState(const rpkgpatch::PackageInfo& info);

}  // namespace rpkg::cli
