// The run of rpkg patch, for the commands that install a translation the same way: rpkg install
// patches through it, and rpkg pack rebuilds through it what the install will give. The run
// takes the package, keeps its original where asked, rebuilds it through the one patch call and
// says what the call observed; what the dictionary is made of and whether it may be installed
// is the translation layer's to say, so the run asks it through PatchTranslation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "install/original_package.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkg::cli {

class InterruptCleanup;

struct PatchOptions {
    std::string package;
    std::string replacements;
    std::string dict;
    std::string variant;
    bool backup = false;
    bool dryRun = false;
    bool allowUnsorted = false;
    bool force = false;
    // Every subtitle key the call looks up, with the record it found, as a report line.
    bool listKeys = false;
    // How --dict is read when its name and content do not say it.
    std::string dictFormat;
    std::string dictEncoding = "auto";
    // --dict is in another form than the GBK dictionary text (PO, CSV, binary, UTF-16), and the
    // call reads the dictionary text made of it: sorted by construction.
    bool dictConverted = false;
};

// What the run asks of the layer that knows the forms a translation takes. The run calls it at
// fixed points, so that what it says comes in the same order whatever the caller; what it says
// on the way goes to `listener`, and a refusal comes back.
class PatchTranslation {
  public:
    virtual ~PatchTranslation() = default;
    // Once the package is open: the --dict read in whichever form it is and judged by itself,
    // and o.dictConverted set when the call is to read the dictionary text made of it.
    virtual Status Read(PatchOptions& o, RunListener& listener) = 0;
    // The verdict against the package the call rebuilds (`package`: the package, or its
    // original), before anything is written.
    virtual Status Judge(const PatchOptions& o, const std::string& package,
                         RunListener& listener) = 0;
    // The dictionary text made of that file, written where `cleanup` removes it: its path.
    virtual Result<std::string> WriteConverted(InterruptCleanup& cleanup,
                                               RunListener& listener) = 0;
    // After a run that installed it: the note of what the conversion left out.
    virtual void NoteLeftOut(const PatchOptions& o, RunListener& listener) = 0;
    // The verdict on the dictionary as the call loaded it: why it is not installed, when not.
    virtual Status Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load) = 0;
};

// A replacement file that replaced nothing, and why.
struct UnusedReplacementFile {
    std::string name;
    std::string reason;
};

// What a run that succeeded observed: the package as it was, the call's counts, the files and
// dictionary keys that found nothing, and where the original is.
struct PatchReport {
    std::string package;  // the file patched: a link's target, not the link
    rpkgpatch::PackageVariant variant = rpkgpatch::PackageVariant::kPlain;
    std::size_t entries = 0;
    std::uint64_t packageBytes = 0;
    rpkgpatch::PatchResult result;
    double seconds = 0;
    std::vector<UnusedReplacementFile> unusedFiles;
    std::uint32_t dictionaryKeys = 0;
    std::uint32_t unmatchedKeys = 0;
    std::string backup;                // where the original is kept, or would be
    bool rebuiltFromOriginal = false;  // the package was patched already; its backup was rebuilt
};

// The run: what the call observed, or why nothing was changed. Its notes, progress and the
// subtitle keys (listKeys) go to `listener`, which may stop it between entries.
Result<PatchReport> RunPatch(const PatchOptions& options, PatchTranslation& translation,
                             RunListener& listener);

}  // namespace rpkg::cli
