// The text of "%08d" without the general formatter, for the lines and keys formed once per
// entry or chunk.
#pragma once

#include <cstdint>

namespace rpkgpatch {

// Writes value as "%08d" does (at least eight characters, zeros after a minus sign) and
// returns the address after the last character; no NUL is written.
inline char* PutPaddedDecimal(char* p, std::int32_t value) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    int width = 8;
    if (value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
        width = 7;
    }
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int i = n; i < width; ++i) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

}  // namespace rpkgpatch
