// Key comparison, blank trimming and the three binary searches.
#include <cstring>
#include <memory>

#include "dict/dict_internal.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

char* TrimSpaces(char* text, std::int32_t mode, std::uint32_t* lengthOut) {
    if (text == nullptr) return nullptr;
    std::size_t n = std::strlen(text);
    // Only 0x20 counts as a blank: tabs, line breaks and the two-byte GBK space stay.
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    if (n == 0) {
        if (lengthOut != nullptr) *lengthOut = 0;
        return text;
    }
    if (mode != 0 && mode != 1) return nullptr;
    char* first = text;
    while (*first == ' ') {
        ++first;
        --n;
    }
    if (lengthOut != nullptr) *lengthOut = static_cast<std::uint32_t>(n);
    if (mode == 0) return first;
    std::memmove(text, first, n + 1);
    return text;
}

std::int32_t MVTStringDict::Compare(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return 0;
    // strcmp compares the bytes as unsigned char, which is the order of the ENG keys.
    const int order = std::strcmp(first, second);
    return order == 0 ? kEqual : (order < 0 ? kLess : kGreater);
}

MVTStringDict::SearchResult MVTStringDict::SearchEng(const char* key) const {
    // lo and hi are unsigned: hi starts at all ones for an empty array and wraps to all ones
    // when a key sorts before record 0, which is what ends the search there.
    std::uint32_t lo = 0;
    std::uint32_t hi = entryCount - 1;
    while (lo <= hi) {
        const auto mid = static_cast<std::uint32_t>((std::uint64_t{lo} + hi) / 2);
        if (mid >= entryCount || hi == 0xFFFFFFFFu) break;
        const std::int32_t order = Compare(key, entries[mid].eng);
        if (order == kEqual) return {true, mid};
        if (order == kLess) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return {false, lo};
}

bool MVTStringDict::SearchKey(const char* key, SearchResult& result) const {
    // The caller's key is never changed: it is trimmed in a copy. Short keys (all subtitle keys)
    // stay on the stack; the copy has 8 spare bytes like the heap block does.
    constexpr std::size_t kStackKey = 256;
    const std::size_t length = std::strlen(key);
    char stackCopy[kStackKey];
    std::unique_ptr<char[]> heapCopy;
    char* copy = stackCopy;
    if (length + 8 > kStackKey) {
        heapCopy.reset(new char[length + 8]);
        copy = heapCopy.get();
    }
    std::memcpy(copy, key, length + 1);
    const char* trimmed = TrimSpaces(copy, 0, nullptr);
    if (trimmed == nullptr) return false;
    result = SearchEng(trimmed);
    return true;
}

DictEntry* MVTStringDict::Find(const char* key) {
    if (key == nullptr || entries == nullptr) return nullptr;
    try {
        SearchResult result{};
        if (!SearchKey(key, result) || !result.found) return nullptr;
        return &entries[result.index];
    } catch (...) {
        return nullptr;
    }
}

std::int32_t MVTStringDict::FindIndex(const char* key) {
    if (key == nullptr || entries == nullptr) return -1;
    try {
        SearchResult result{};
        if (!SearchKey(key, result)) return -1;
        return static_cast<std::int32_t>(result.index);
    } catch (...) {
        return -1;
    }
}

DictEntry* MVTStringDict::FindByCode(std::uint32_t code) {
    if (entries == nullptr) return nullptr;
    std::uint32_t lo = 0;
    std::uint32_t hi = entryCount - 1;
    while (lo <= hi) {
        const auto mid = static_cast<std::uint32_t>((std::uint64_t{lo} + hi) / 2);
        if (mid >= entryCount || hi == 0xFFFFFFFFu) break;
        const char* eng = entries[mid].eng;
        if (eng == nullptr) return nullptr;
        // The code is the first four bytes read as a little-endian word. A shorter text
        // contributes its bytes up to its NUL and zeros after it, so nothing past it is read.
        std::uint32_t w = 0;
        for (int b = 0; b < 4 && eng[b] != '\0'; ++b) {
            w |= std::uint32_t{static_cast<unsigned char>(eng[b])} << (8 * b);
        }
        if (code == w) return &entries[mid];
        if (code > w) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return nullptr;
}

}  // namespace rpkgpatch
