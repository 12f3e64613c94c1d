// Pieces shared by the dictionary's source files and its tests.
#pragma once

#include <cstdint>
#include <memory>

#include "rpkgpatch/platform.h"

namespace rpkgpatch::dict {

// The one empty text that an idle matcher and the records of InsertEmpty point at. It lies
// outside every pool, so pool growth never moves pointers to it. Nothing ever writes to it.
extern const char kEmptyText[1];

inline char* EmptyRecordText() {
    return const_cast<char*>(kEmptyText);
}

// A private copy of a caller's text, trimmed as TrimSpaces mode 0 does (trailing blanks cut,
// leading ones skipped), so that the caller's string is never changed. Short texts, every
// subtitle key among them, stay on the stack; a long one gets a heap block of its length + 8.
// Throws std::bad_alloc when that block cannot be had.
class TrimmedCopy {
  public:
    explicit TrimmedCopy(const char* text);
    TrimmedCopy(const TrimmedCopy&) = delete;
    TrimmedCopy& operator=(const TrimmedCopy&) = delete;
    const char* text() const { return text_; }
    std::uint32_t length() const { return length_; }

  private:
    char stack_[256];
    std::unique_ptr<char[]> heap_;
    const char* text_ = nullptr;
    std::uint32_t length_ = 0;
};

// The first line of a saved dictionary (with two empty lines after it), for the given UTC time
// shown at UTC+8. `out` holds at least 1024 bytes; returns the length written.
int FormatSaveHeader(const platform::SYSTEMTIME& utc, char* out);

}  // namespace rpkgpatch::dict
