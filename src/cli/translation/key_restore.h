// Keys given back to translations that lost them. A PO file that went through a converter or an
// editor that drops msgctxt comes back with entries whose only name is their msgid, a subtitle's
// text; read as it is, such an entry has that text for its key, and no lookup ever finds it. The
// package tells the keys again: a text that exactly one subtitle key of the package has is that
// key's.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"
#include "rpkgpatch/package_info.h"
#include "translation/translation_file.h"

namespace rpkg::cli {

// True when a record's key was taken from its text (keyFromSource): the package has its key.
bool HasKeylessRecords(const std::vector<TranslationRecord>& records);

// What RestoreKeys did, in words: how many records got their keys back ("3 of 4 entries without
// msgctxt got their keys back from PACKAGE"; empty when no record had lost its key), and the
// note listing those left out (empty when none was).
struct KeysRestored {
    std::string report;
    std::string leftOut;
};

// Gives every record whose key was taken from its text the key of the package (INFO, opened
// from `package`) whose subtitles have that text, when exactly one key has it. The others are
// left out of `records` and listed in `leftOut`: a text that several keys have (which of them
// the translation is for, the file no longer says), or that no subtitle has. Fails on a movie
// that cannot be read.
Result<KeysRestored> RestoreKeys(const rpkgpatch::PackageInfo& info, const std::string& package,
                                 std::vector<TranslationRecord>& records);

}  // namespace rpkg::cli
