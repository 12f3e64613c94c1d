// MVTStringDict: the object's fields, its construction and destruction.
#include "rpkgpatch/string_dict.h"

#include <cstring>
#include <new>

#include "dict/dict_internal.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {

namespace dict {
const char kEmptyText[1] = {'\0'};

namespace {

// Room in front of a block for its size; a multiple of the records' and cache lines' alignment.
constexpr std::size_t kBlockHeader = 64;

void* AllocateSized(std::size_t bytes) {
    if (bytes > SIZE_MAX - kBlockHeader) throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(platform::AllocateZeroed(bytes + kBlockHeader));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &bytes, sizeof bytes);
    return block + kBlockHeader;
}

void FreeSized(void* data) {
    if (data == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(data) - kBlockHeader;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    platform::FreeZeroed(block, bytes + kBlockHeader);
}

}  // namespace

char* AllocatePool(std::size_t bytes) {
    return static_cast<char*>(AllocateSized(bytes));
}

void FreePool(char* pool) {
    FreeSized(pool);
}

DictEntry* AllocateEntries(std::size_t count) {
    if (count > SIZE_MAX / sizeof(DictEntry)) throw std::bad_alloc();
    // All-zero bytes are records of null texts and zero lengths.
    return static_cast<DictEntry*>(AllocateSized(count * sizeof(DictEntry)));
}

void FreeEntries(DictEntry* entries) {
    FreeSized(entries);
}

}  // namespace dict

void MVTStringDict::PoolRelease::operator()(char* block) const {
    dict::FreePool(block);
}

namespace {

// The blocks a fresh object holds before its first load. Their contents mean nothing; they exist
// so that the first pool growth of an edit has an old block to copy its capacity + 4 bytes from.
constexpr std::size_t kPlaceholderPoolBytes = 16;

}  // namespace

MVTStringDict::MVTStringDict()
    : path{},
      pool(nullptr),
      dataSize(0),
      entryStore(nullptr),
      poolCapacity(0),
      poolUsed(0),
      entryCapacity(0),
      matchKey(dict::kEmptyText),
      matchText(dict::kEmptyText),
      entryCount(0),
      entries(nullptr),
      lastParseError{},
      lastParseErrorRecord(-1),
      lastParseMarkers(kMarkersNotCounted),
      textsMayShare(false) {
    // Construction never fails: a placeholder that cannot be allocated stays null.
    try {
        pool = dict::AllocatePool(kPlaceholderPoolBytes);
    } catch (...) {
    }
    try {
        entryStore = dict::AllocateEntries(1);
    } catch (...) {
    }
}

MVTStringDict::~MVTStringDict() {
    dict::FreePool(pool);
    pool = nullptr;
    dict::FreeEntries(entryStore);
    entryStore = nullptr;
    entries = nullptr;
}

void MVTStringDict::ResetMatcher() {
    matchKey = dict::kEmptyText;
    matchText = dict::kEmptyText;
}

void MVTStringDict::ReleaseContents() {
    entryCount = 0;
    entryCapacity = 0;
    poolCapacity = 0;
    poolUsed = 0;
    entries = nullptr;
    dict::FreePool(pool);
    pool = nullptr;
    dict::FreeEntries(entryStore);
    entryStore = nullptr;
    textsMayShare = false;
    ResetMatcher();
}

}  // namespace rpkgpatch
