// Pieces shared by the dictionary's source files.
#pragma once

namespace rpkgpatch::dict {

// The one empty text that an idle matcher and the records of InsertEmpty point at. It lies
// outside every pool, so pool growth never moves pointers to it. Nothing ever writes to it.
extern const char kEmptyText[1];

inline char* EmptyRecordText() {
    return const_cast<char*>(kEmptyText);
}

}  // namespace rpkgpatch::dict
