// Pieces shared by the dictionary's source files and its tests.
#pragma once

#include "rpkgpatch/platform.h"

namespace rpkgpatch::dict {

// The one empty text that an idle matcher and the records of InsertEmpty point at. It lies
// outside every pool, so pool growth never moves pointers to it. Nothing ever writes to it.
extern const char kEmptyText[1];

inline char* EmptyRecordText() {
    return const_cast<char*>(kEmptyText);
}

// The first line of a saved dictionary (with two empty lines after it), for the given UTC time
// shown at UTC+8. `out` holds at least 1024 bytes; returns the length written.
int FormatSaveHeader(const platform::SYSTEMTIME& utc, char* out);

}  // namespace rpkgpatch::dict
