/*
 * Assembles movie chunks, subtitle keys and dictionaries in memory, and computes the results a
 * rewrite is compared with. Chunk builders end in MakeChunkDeclaring, which writes the header
 * big-endian, while the subtitle words inside a body are little-endian. ExpectedRewrite works from
 * a finished chunk by fixed offsets, so it depends on the layout MakeSubtitle produces.
 * Dictionaries go through text: records are sorted, written by the shared text builder and then
 * parsed by the real loader.
 */
#include "support/movie_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/dict_builder.h"

namespace rpkgpatch::movietest {
namespace {

void AppendLE32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void AppendBE32(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes already present; at() throws if the field reaches past the end, so a chunk
// is not lengthened by mistake.
void PutLE32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutBE32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

}  // namespace

Bytes Hex(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex) {
        // Blanks go before pairing, so "4 3" reads as the single byte 43.
        if (c != ' ') digits += c;
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex string");
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Zeros(std::size_t n) {
    return Bytes(n, 0);
}

Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes MakeChunkDeclaring(const char (&tag)[5], std::uint32_t declaredLength, const Bytes& body) {
    // The tag array has five chars because of its closing NUL; only the first four belong in the
    // chunk.
    Bytes out(tag, tag + 4);
    AppendBE32(out, declaredLength);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes MakeChunk(const char (&tag)[5], const Bytes& body) {
    return MakeChunkDeclaring(tag, static_cast<std::uint32_t>(body.size()), body);
}

Bytes MakeCridChunk(std::uint32_t bodyLength) {
    return MakeChunk("CRID", Zeros(bodyLength));
}

Bytes MakeSubtitle(const SubtitleSpec& spec) {
    Bytes body;
    for (std::uint32_t word : spec.words) AppendLE32(body, word);
    AppendLE32(body, static_cast<std::uint32_t>(spec.text.size() + 1));
    body.insert(body.end(), spec.text.begin(), spec.text.end());
    // The extra 1 is the text's zero byte, which the length word counts, unlike the padding. With
    // "Hi" and padding 8 the word is 3 and the body has 40 + 4 + 2 + 1 + 8 = 55 bytes.
    body.resize(body.size() + 1 + spec.padding, 0);
    return MakeChunk("@SBT", body);
}

Bytes MakeSubtitleOfLength(std::uint32_t length, const std::uint32_t (&words)[10]) {
    Bytes body;
    for (std::uint32_t word : words) AppendLE32(body, word);
    // This cuts as well as extends: a length under 40 loses the tail of the words, and from 44 up
    // the text length word is present and zero.
    body.resize(length, 0);
    return MakeChunkDeclaring("@SBT", length, body);
}

Bytes ExpectedRewrite(const Bytes& chunk, const std::string& chi) {
    // The whole chunk is newLength + 8 bytes, a multiple of 16 with at least two zeros after the
    // text. Ten text bytes give 0 + 56, a chunk of 64 with the text ending at 62; eleven give 16 +
    // 56, a chunk of 80.
    const std::uint32_t newLength = ((static_cast<std::uint32_t>(chi.size()) + 5) & ~0xFu) + 56;
    // The source chunk must have at least 52 bytes: 8 of header, 40 of words and the text length
    // word at 48.
    Bytes out(chunk.begin(), chunk.begin() + 52);
    PutBE32(out, 4, newLength);
    PutLE32(out, 48, static_cast<std::uint32_t>(chi.size() + 1));
    out.insert(out.end(), chi.begin(), chi.end());
    out.resize(newLength + 8, 0);
    return out;
}

ByteBuffer ToBuffer(const Bytes& bytes) {
    ByteBuffer buffer(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.data, bytes.data(), bytes.size());
    return buffer;
}

Bytes FirstBytes(const ByteBuffer& buffer, std::uint32_t n) {
    return Bytes(buffer.data, buffer.data + n);
}

std::string ExpectedKey(std::uint32_t chunkOffset, std::uint32_t keyCount,
                        const std::uint32_t (&w)[10]) {
    char key[256];
    // The count is decimal and the rest uppercase hex: offset 0x1F with count 12 starts
    // "base=0000001Fh,00000012:". Words 0 to 5 come before "lng=", 6 to 9 after it.
    std::snprintf(key, sizeof key,
                  "base=%08Xh,%08d:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,%08Xh,%08Xh,%08Xh",
                  chunkOffset, static_cast<int>(keyCount), w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                  w[7], w[8], w[9]);
    return key;
}

std::string DictionaryText(Records records) {
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(), [](char x, char y) {
                // Plain char may be signed, which would put GBK bytes from 0x80 up before ASCII
                // and break the order the searches rely on.
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    std::vector<dicttest::DictRecord> sorted;
    for (auto& [eng, chi] : records) sorted.push_back({std::move(eng), std::move(chi), ""});
    return dicttest::DictText(sorted, "movie test dictionary\r\n\r\n");
}

std::unique_ptr<MVTStringDict> LoadDictionary(const Records& records) {
    auto dict = std::make_unique<MVTStringDict>();
    if (!records.empty()) {
        const std::string text = DictionaryText(records);
        // The loader's count must match, so a record lost in parsing stops the test here instead
        // of showing up later as a failed lookup.
        if (dict->LoadFromTXTBufferA(text.c_str()) != records.size()) {
            throw std::runtime_error("test dictionary did not load");
        }
    }
    return dict;
}

}  // namespace rpkgpatch::movietest
