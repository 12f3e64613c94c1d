// Pieces shared by the dictionary's source files and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rpkgpatch/platform.h"
#include "rpkgpatch/string_dict.h"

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

// The text pool and the record array. Both come zero-filled from the system's zeroed pages
// (platform::AllocateZeroed): the pool of a large dictionary is as large as its text and the
// records run to megabytes, and fresh memory from the C library would be cleared once more and
// touched a small page at a time. Each block remembers its size for FreeZeroed. The allocations
// throw std::bad_alloc when the memory cannot be had; the frees take null.
char* AllocatePool(std::size_t bytes);
void FreePool(char* pool);
DictEntry* AllocateEntries(std::size_t count);
void FreeEntries(DictEntry* entries);

// Owners for a block on its way into the object, or out of it.
struct EntriesRelease {
    void operator()(DictEntry* entries) const { FreeEntries(entries); }
};
using PoolBlock = MVTStringDict::PoolBlock;
using EntryBlock = std::unique_ptr<DictEntry[], EntriesRelease>;

// The first line of a saved dictionary (with two empty lines after it), for the given UTC time
// shown at UTC+8. `out` holds at least 1024 bytes; returns the length written.
int FormatSaveHeader(const platform::SYSTEMTIME& utc, char* out);

}  // namespace rpkgpatch::dict
