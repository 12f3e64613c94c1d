// The translation as rpkg patch installs it: read in whichever form it is, judged by the verdict
// every command applies (by itself, then against the subtitles of the package the call
// rebuilds), written as the dictionary text the call reads when it is in another form, and the
// text the call loads held to what was judged. The patch run of the install layer asks these
// through PatchTranslation.
#pragma once

#include <cstdint>
#include <string>

#include "install/patch_run.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

namespace rpkg::cli {

class PatchDictionary : public PatchTranslation {
  public:
    bool Read(PatchOptions& o) override;
    bool Judge(const PatchOptions& o, const std::string& package) override;
    bool WriteConverted(InterruptCleanup& cleanup, std::string& path) override;
    void NoteLeftOut(const PatchOptions& o) override;
    bool Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load,
                std::string& refusal) override;

    // What the package showed of the translation, once judged.
    const PackageFindings& Found() const { return found_; }

  private:
    // The verdict said, and the run stopped or let on: false after refusing.
    bool Decide(const PatchOptions& o, const std::string& package);

    TranslationFile file_;
    bool judged_ = false;
    Verdict verdict_;
    PackageFindings found_;
};

}  // namespace rpkg::cli
