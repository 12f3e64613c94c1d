// Keys given back to translations that lost them. A PO file that went through a converter or an
// editor that drops msgctxt comes back with entries whose only name is their msgid, a subtitle's
// text; read as it is, such an entry has that text for its key, and no lookup ever finds it. The
// package tells the keys again: a text that exactly one subtitle key of the package has is that
// key's.
#pragma once

#include <string>
#include <vector>

#include "translation/translation_file.h"

namespace rpkg::cli {

// Gives every record whose key was taken from its text (keyFromSource) the key of PACKAGE
// (read as `variant`) whose subtitles have that text, when exactly one key has it. The others
// are left out of `records` and listed in a note: a text that several keys have (which of them
// the translation is for, the file no longer says), or that no subtitle has. Reports how many
// were restored. With an empty `package`, changes nothing. False after reporting a package that
// cannot be read.
bool RestoreKeys(const std::string& command, const std::string& package, const std::string& variant,
                 std::vector<TranslationRecord>& records);

}  // namespace rpkg::cli
