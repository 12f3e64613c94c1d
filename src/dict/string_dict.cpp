// MVTStringDict: the object's fields, its construction and destruction.
#include "rpkgpatch/string_dict.h"

#include "dict/dict_internal.h"

namespace rpkgpatch {

namespace dict {
const char kEmptyText[1] = {'\0'};
}  // namespace dict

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
      textsMayShare(false) {
    // Construction never fails: a placeholder that cannot be allocated stays null.
    try {
        pool = new char[kPlaceholderPoolBytes]();
    } catch (...) {
    }
    try {
        entryStore = new DictEntry[1]();
    } catch (...) {
    }
}

MVTStringDict::~MVTStringDict() {
    delete[] pool;
    pool = nullptr;
    delete[] entryStore;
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
    delete[] pool;
    pool = nullptr;
    delete[] entryStore;
    entryStore = nullptr;
    textsMayShare = false;
    ResetMatcher();
}

}  // namespace rpkgpatch
