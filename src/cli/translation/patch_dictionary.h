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
    Status Read(PatchOptions& o, RunListener& listener) override;
    Status Judge(const PatchOptions& o, const std::string& package, RunListener& listener) override;
    Result<std::string> WriteConverted(InterruptCleanup& cleanup, RunListener& listener) override;
    void NoteLeftOut(const PatchOptions& o, RunListener& listener) override;
    Status Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load) override;

    // What the package showed of the translation, once judged.
    const PackageFindings& Found() const { return found_; }

  private:
    // The verdict said, and the run stopped or let on.
    Status Decide(const PatchOptions& o, const std::string& package, RunListener& listener);

    TranslationFile file_;
    bool judged_ = false;
    Verdict verdict_;
    PackageFindings found_;
};

// The team's dictionary `dict` as a pack ships it, judged against `package` (read as `variant`)
// and written at `target`: a dictionary text in GBK as it is, any other form (a translated CSV or
// PO file, a binary dictionary, a dictionary text saved as UTF-8 or UTF-16) as the dictionary
// text rpkg patch --dict makes of it; refused when the verdict finds errors. What was converted
// ("12 records converted from tr.po"), empty when it was copied as it is.
Result<std::string> StageShippedDictionary(const TranslationReadOptions& how,
                                           const std::string& dict, const std::string& package,
                                           const std::string& variant, const std::string& target,
                                           InterruptCleanup& cleanup, RunListener& listener);

}  // namespace rpkg::cli
