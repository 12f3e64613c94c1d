// The byte classes of GBK (code page 936), the encoding of the library's texts: a byte from 0x81
// to 0xFE begins a two-byte character, whose second byte is 0x40 to 0x7E or 0x80 to 0xFE. Every
// place that walks a GBK text character by character (the matcher's pieces, the terminal's and
// JSON's renderings, the dictionary search) tells the characters apart by these.
#pragma once

namespace rpkgpatch::common {

// A byte that begins a two-byte character.
inline bool IsGbkLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

// A byte that may follow a lead byte as the second of its character.
inline bool IsGbkTrail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

}  // namespace rpkgpatch::common
