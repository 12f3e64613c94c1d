// What rpkg dict check finds: the file judged by itself, then against a package.
#include "translation/translation_check.h"

namespace rpkg::cli {

void CheckFile(const TranslationFile& file, CheckFindings& out) {
    out.file = file.path;
    out.records = file.records.size();
    JudgeFile(file, out.verdict);
    // Taken before CheckAgainstPackage adds to the same verdict, so CheckFile must run first for
    // this count to mark where the file's own findings end.
    out.listedOfFile = out.verdict.Listed().size();
}

Status CheckAgainstPackage(const TranslationFile& file, const rpkgpatch::PackageInfo& info,
                           CheckFindings& out) {
    if (Status judged = JudgeAgainstPackage(file, info, out.verdict, out.package); !judged) {
        return judged;
    }
    // Set only after success, so a failed read leaves it as it was.
    out.withPackage = true;
    return {};
}

const char* UntranslatedReason(Coverage::Untranslated why) {
    switch (why) {
        case Coverage::Untranslated::kNoRecord:
            return "no record";
        case Coverage::Untranslated::kHidden:
            return "its record is out of the lookups' reach";
        case Coverage::Untranslated::kCurrentText:
            break;
    }
    // Shared by kCurrentText and by a value outside the enumeration, so a string is returned in
    // either case.
    return "the record holds the current text";
}

}  // namespace rpkg::cli
