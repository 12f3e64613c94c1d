// What rpkg dict check finds in a translation: the verdict on the file by itself and, against a
// package, how the translation covers its subtitles; and the words for why a subtitle stays
// untranslated. The findings are judged in two steps, so that the file's stand when the package
// cannot be read.
#pragma once

#include <cstddef>
#include <string>

#include "common/outcome.h"
#include "translation/package_subtitles.h"
#include "translation/translation_file.h"
#include "translation/verdict.h"

namespace rpkg::cli {

struct CheckFindings {
    // Lists the first `shownPerKind` findings of each kind.
    explicit CheckFindings(std::size_t shownPerKind) : verdict(shownPerKind) {}

    std::string file;
    std::size_t records = 0;
    Verdict verdict;
    // The findings listed before the package was read: the file's own.
    std::size_t listedOfFile = 0;
    bool withPackage = false;
    PackageFindings package;
};

// The file's own findings.
void CheckFile(const TranslationFile& file, CheckFindings& out);

// The findings against the package, after the file's. Fails on a package that cannot be read.
Status CheckAgainstPackage(const TranslationFile& file, const rpkgpatch::PackageInfo& info,
                           CheckFindings& out);

// Why a subtitle is left untranslated, in words: "no record", ...
const char* UntranslatedReason(Coverage::Untranslated why);

}  // namespace rpkg::cli
