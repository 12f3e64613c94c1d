// Pieces shared by the dictionary's source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rpkgpatch::dict {

// The one empty text that an idle matcher and the records of InsertEmpty point at. It lies
// outside every pool, so pool growth never moves pointers to it. Nothing ever writes to it.
extern const char kEmptyText[1];

inline char* EmptyRecordText() {
    return const_cast<char*>(kEmptyText);
}

constexpr std::uint32_t kBlank = 0x20;

// First occurrence of needle[0, needleLength) in [from, end), or null. Dictionaries reach
// hundreds of megabytes, so this must be a real substring search, not a byte-by-byte compare.
const char* FindBytes(const char* from, const char* end, const char* needle,
                      std::size_t needleLength);

template <std::size_t N>
const char* FindMarker(const char* from, const char* end, const char (&marker)[N]) {
    return FindBytes(from, end, marker, N - 1);
}

}  // namespace rpkgpatch::dict
