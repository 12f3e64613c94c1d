// The making of a translation pack, beside its installing (install_run.h): the team's files
// staged in a fresh folder beside the output, the package rebuilt from them as rpkg install will
// rebuild it, the manifest naming the original and that result by size and SHA-256, and the
// folder (or a zip of it) put in the output's place. What the dictionary is made of and whether
// it may ship is the translation layer's to say, so the run asks it through PackDictionary.
#pragma once

#include <cstddef>
#include <string>

#include "common/outcome.h"
#include "install/patch_run.h"
#include "pack/manifest.h"

namespace rpkg::cli {

class InterruptCleanup;

struct PackOptions {
    std::string package;
    std::string dict;
    std::string replacements;
    std::string output;  // a folder, or a zip when it ends in .zip
    std::string variant;
    std::string name;
    bool force = false;
};

// What the run asks of the layer that knows the forms a translation takes.
class PackDictionary {
  public:
    virtual ~PackDictionary() = default;
    // The team's dictionary `dict`, judged against `package` (read as `variant`), written at
    // `target` as the dictionary text install hands to the patch: what was converted ("12
    // records converted from tr.po"), empty when it was copied as it is. Its notes and errors go
    // to `listener`; `cleanup` removes what it makes on the way.
    virtual Result<std::string> Stage(const std::string& dict, const std::string& package,
                                      const std::string& variant, const std::string& target,
                                      InterruptCleanup& cleanup, RunListener& listener) = 0;
};

// What a pack that was made holds.
struct PackReport {
    PackManifest manifest;
    std::string converted;         // PackDictionary::Stage's words, or empty
    std::size_t replacements = 0;  // replacement files shipped
};

// Makes the pack: what it holds, or why none was made. `dictionary` stages the dictionary,
// `rebuild` is the translation the rebuild installs (PatchDictionary). The notes and errors of
// the staging go to `listener`; those of the rebuild, the patch run's, and its progress to
// `rebuildListener`.
Result<PackReport> MakePack(const PackOptions& options, PackDictionary& dictionary,
                            PatchTranslation& rebuild, RunListener& listener,
                            RunListener& rebuildListener);

}  // namespace rpkg::cli
