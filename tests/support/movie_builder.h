// Builders for movies, subtitle chunks and dictionary texts held in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch::movietest {

using Bytes = std::vector<std::uint8_t>;

// Bytes from hex pairs, blanks between them ignored: "43 52 49 44".
Bytes Hex(const std::string& hex);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Zeros(std::size_t n);
Bytes TextBytes(const std::string& text);

// A chunk: the four-byte tag, the body's length big-endian, the body.
Bytes MakeChunk(const char (&tag)[5], const Bytes& body);
// The same with a length that need not match the body (a malformed or cut chunk).
Bytes MakeChunkDeclaring(const char (&tag)[5], std::uint32_t declaredLength, const Bytes& body);
// The "CRID" chunk that opens a movie, with a zero body.
Bytes MakeCridChunk(std::uint32_t bodyLength = 24);

// A "@SBT" chunk: the ten little-endian words at chunk offsets 8 to 44, the text length word
// (text and its zero byte), the text, its zero byte and `padding` more zero bytes.
struct SubtitleSpec {
    std::uint32_t words[10];
    std::string text;
    std::uint32_t padding = 8;
};
Bytes MakeSubtitle(const SubtitleSpec& spec);
// A "@SBT" chunk whose body is `length` bytes: the words, then zeros.
Bytes MakeSubtitleOfLength(std::uint32_t length, const std::uint32_t (&words)[10]);

// What a rewrite with `chi` makes of a subtitle chunk: its first 52 bytes with the chunk length
// and the text length replaced, the text, zeros up to the next multiple of 16.
Bytes ExpectedRewrite(const Bytes& chunk, const std::string& chi);

// A fresh buffer holding the bytes (so zeros lie behind them), and the bytes a buffer's first n
// bytes hold.
ByteBuffer ToBuffer(const Bytes& bytes);
Bytes FirstBytes(const ByteBuffer& buffer, std::uint32_t n);

// The subtitle key written out with the C library's formatting, as a check on the rewriter's.
std::string ExpectedKey(std::uint32_t chunkOffset, std::uint32_t keyCount,
                        const std::uint32_t (&words)[10]);

// A dictionary text with one record per (ENG, CHI) pair, sorted by ENG bytes as the searches
// need, and a dictionary loaded from it.
using Records = std::vector<std::pair<std::string, std::string>>;
std::string DictionaryText(Records records);
std::unique_ptr<MVTStringDict> LoadDictionary(const Records& records);

}  // namespace rpkgpatch::movietest
