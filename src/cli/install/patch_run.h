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

#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"

namespace rpkg::cli {

class InterruptCleanup;

// Who follows a run besides the terminal's bar: the installer's window moves its own bar and may
// ask the run to stop.
class PatchWatcher {
  public:
    virtual ~PatchWatcher() = default;
    // After each entry: the bytes of the package's entries done, of `totalBytes`.
    virtual void OnProgress(std::uint64_t doneBytes, std::uint64_t totalBytes) = 0;
    // Asked after each entry: true stops the call, which then leaves the package as it was.
    virtual bool StopAsked() = 0;
};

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
    // How --dict is read when its name and content do not say it.
    std::string dictFormat;
    std::string dictEncoding = "auto";
    // --dict is in another form than the GBK dictionary text (PO, CSV, binary, UTF-16), and the
    // call reads the dictionary text made of it: sorted by construction.
    bool dictConverted = false;
    // Null: only the terminal's bar follows the run.
    PatchWatcher* watcher = nullptr;
    // The command the run's line on an interrupt is under: install speaks in its own name.
    std::string command = "patch";
};

// What the run asks of the layer that knows the forms a translation takes. The run calls it at
// fixed points, so that its messages come in the same order whatever the caller.
class PatchTranslation {
  public:
    virtual ~PatchTranslation() = default;
    // Once the package is open: the --dict read in whichever form it is and judged by itself,
    // and o.dictConverted set when the call is to read the dictionary text made of it. False
    // after reporting.
    virtual bool Read(PatchOptions& o) = 0;
    // The verdict against the package the call rebuilds (`package`: the package, or its
    // original), before anything is written: false after reporting why it is not installed.
    virtual bool Judge(const PatchOptions& o, const std::string& package) = 0;
    // The dictionary text made of that file, written where `cleanup` removes it. False after
    // reporting.
    virtual bool WriteConverted(InterruptCleanup& cleanup, std::string& path) = 0;
    // After a run that installed it: the note of what the conversion left out.
    virtual void NoteLeftOut(const PatchOptions& o) = 0;
    // The verdict on the dictionary as the call loaded it: false with `refusal` saying why it is
    // not installed; notes what installs but still costs translations.
    virtual bool Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load,
                        std::string& refusal) = 0;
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

// The run: the exit code, after every failure and note was reported; `report` holds what the
// call observed when it is kExitOk.
int RunPatch(const PatchOptions& options, PatchTranslation& translation, PatchReport& report);

// What the FXFG record of a package's metadata says about it.
enum class PatchState { kUnknown, kOriginal, kPatched };
PatchState ReadPatchState(const rpkgpatch::PackageInfo& info);

}  // namespace rpkg::cli
