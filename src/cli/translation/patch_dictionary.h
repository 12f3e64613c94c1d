// The dictionary as rpkg patch installs it: a translated CSV or PO file read and written as the
// dictionary text made of it, and the verdict on the text as the patch call loads it (its size,
// its encoding, a NUL byte, the parse, records the lookups can never reach). The patch run of
// the install layer asks these through PatchTranslation.
#pragma once

#include <string>

#include "install/patch_run.h"
#include "translation/exchange_files.h"

namespace rpkg::cli {

class PatchDictionary : public PatchTranslation {
  public:
    bool ReadOtherForm(PatchOptions& o) override;
    bool WriteConverted(InterruptCleanup& cleanup, std::string& path) override;
    void NoteLeftOut(const PatchOptions& o) override;
    bool Accept(const PatchOptions& o, const rpkgpatch::DictionaryLoad& load,
                std::string& refusal) override;

  private:
    ExchangeRecords exchange_;
};

}  // namespace rpkg::cli
