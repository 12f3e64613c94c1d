// The incremental matcher: a key that arrives in pieces, answered with the record's CHI text in
// pieces of about the same byte length, cut only between whole GBK characters.
#include <cstring>
#include <optional>

#include "common/gbk.h"
#include "dict/dict_internal.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

namespace {

using common::IsGbkLead;
using common::IsGbkTrail;

const char* SkipBlanks(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

}  // namespace

std::int32_t MVTStringDict::HandOutPiece(std::uint32_t n, char* out, std::uint32_t outSize) {
    // About n bytes of CHI text, made up to a whole character when one spans the n-th byte, or
    // less when the text ends first.
    const auto* text = reinterpret_cast<const unsigned char*>(matchText);
    std::uint32_t c = 0;
    while (c < n) {
        if (IsGbkLead(text[c]) && IsGbkTrail(text[c + 1])) {
            c += 2;
        } else if (text[c] == '\0') {
            break;
        } else {
            c += 1;
        }
    }
    if (c >= outSize) return 0;
    std::memcpy(out, matchText, c);
    out[c] = '\0';
    // Blanks between the pieces of a key have no counterpart in the CHI text.
    const char* restOfKey = SkipBlanks(matchKey + n);
    if (*restOfKey == '\0') {
        ResetMatcher();
    } else {
        matchKey = restOfKey;
        matchText += c;
    }
    return 1;
}

std::int32_t MVTStringDict::Match(const char* piece, char* out, std::uint32_t outSize) {
    if (piece == nullptr || out == nullptr || outSize == 0) return 0;
    // The caller's piece is trimmed in a private copy.
    std::optional<dict::TrimmedCopy> copy;
    try {
        copy.emplace(piece);
    } catch (...) {
        return 0;  // the cursor stays as it was
    }
    const char* p = copy->text();
    const std::uint32_t n = copy->length();

    std::int32_t result = 0;
    if (*matchKey != '\0') {
        // Active: the piece must continue the key where the last one stopped.
        if (std::strncmp(matchKey, p, n) == 0) {
            if (*SkipBlanks(matchKey + n) == '\0') {
                // The piece completes the key: the whole rest of the CHI text goes out.
                const std::size_t rest = std::strlen(matchText);
                if (rest < outSize) {
                    std::memcpy(out, matchText, rest + 1);
                    ResetMatcher();
                    result = 2;
                }
            } else {
                result = HandOutPiece(n, out, outSize);
            }
        }
    } else if (entries != nullptr) {
        // Idle: start on the first record whose key begins with the piece. A piece that is a
        // whole key is not matched in pieces.
        const SearchResult found = SearchEng(p);
        if (!found.found && found.index < entryCount &&
            std::strncmp(entries[found.index].eng, p, n) == 0) {
            matchKey = entries[found.index].eng;
            matchText = entries[found.index].chi;
            result = HandOutPiece(n, out, outSize);
        }
    }
    if (result == 0) ResetMatcher();
    return result;
}

}  // namespace rpkgpatch
