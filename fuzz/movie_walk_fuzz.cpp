// Fuzzes the movie chunk walk: the rewriter, the streaming rewriter and the tool walk against a
// plain model of the walk, and the streamed tool walk against the tool walk.
//
// Input: byte 0 selects the dictionary and its data size, bytes 1 and 2 are parameters, the rest
// is the movie.
//   bit 0 of byte 0 clear: the dictionary is made from the movie's own subtitle keys (those whose
//     index has its bit set in byte 1), with CHI texts whose lengths follow byte 2;
//   bit 0 set: the first (byte 1 + 256 * byte 2) bytes after the three are a dictionary text;
//   bits 1-2: the data size the dictionary reports: as loaded, 0, 1 or all bits set (the last
//     three understate its texts or cannot be added to the movie's length).
// The model keeps the movie in a vector, reads bytes past its end as zeros and sums in 64 bits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "movie_walk: %s\n", what);
        std::abort();
    }
}

struct Model {
    const Bytes& movie;

    std::uint8_t At(std::uint64_t i) const { return i < movie.size() ? movie[i] : 0; }
    // Bytes are promoted to int before the shift. Only the top one needs the cast, because a byte
    // of 0x80 or more shifted by 24 does not fit a signed int.
    std::uint32_t LE(std::uint64_t i) const {
        return At(i) | At(i + 1) << 8 | At(i + 2) << 16 | std::uint32_t{At(i + 3)} << 24;
    }
    std::uint32_t BE(std::uint64_t i) const {
        return std::uint32_t{At(i)} << 24 | At(i + 1) << 16 | At(i + 2) << 8 | At(i + 3);
    }

    // Walks the movie; lookup(key, chi) says whether the key has a CHI text.
    template <typename Lookup>
    Bytes Rewrite(Lookup&& lookup, std::vector<std::string>* keys,
                  std::uint32_t* translated) const {
        Bytes out;
        const std::uint64_t size = movie.size();
        // A chunk may claim to end past the movie, up to this limit, and is then filled up with
        // zeros. For a movie of 16 bytes the limit is 64: a first chunk of length 48 ends at 56
        // and gives 56 bytes, while length 57 ends at 65 and leaves the 16 bytes as they are.
        const std::uint64_t reserveEnd = 2 * size + 32;
        std::uint64_t offset = 0;
        std::uint32_t keyCount = 0;
        *translated = 0;
        while (offset < size) {
            const std::uint32_t length = BE(offset + 4);
            // The sum is 64 bits wide, so a length of 0xFFFFFFFF cannot wrap back into the movie.
            // Each step is at least the 8 header bytes, which makes the loop end.
            const std::uint64_t end = offset + length + 8;
            if (end > reserveEnd) {
                // The rest is copied without padding and the walk stops, so later subtitle tags in
                // it get no key and no translation.
                out.insert(out.end(), movie.begin() + offset, movie.end());
                break;
            }
            // The length must be above 48 and the language word at offset 32 must be zero. The
            // fields are read through At, so a chunk cut off by the movie's end can still qualify,
            // with zeros for what is absent.
            const bool eligible = At(offset) == '@' && At(offset + 1) == 'S' &&
                                  At(offset + 2) == 'B' && At(offset + 3) == 'T' && length > 48 &&
                                  LE(offset + 32) == 0;
            std::string chi;
            if (eligible) {
                char key[256];
                std::snprintf(key, sizeof key,
                              "base=%08Xh,%08d:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,"
                              "%08Xh,%08Xh,%08Xh",
                              static_cast<unsigned>(offset), static_cast<int>(keyCount),
                              LE(offset + 8), LE(offset + 12), LE(offset + 16), LE(offset + 20),
                              LE(offset + 24), LE(offset + 28), LE(offset + 32), LE(offset + 36),
                              LE(offset + 40), LE(offset + 44));
                // Every eligible chunk takes an index, translated or not, so a key does not depend
                // on what the dictionary holds. Its base is the offset in the input movie, not in
                // the output.
                ++keyCount;
                if (keys != nullptr) keys->push_back(key);
                if (lookup(std::string(key), chi)) {
                    // The text starts at chunk offset 52, and this length leaves room for it and
                    // at least two zero bytes. With 10 characters, 15 rounds down to 0 and the
                    // length is 56, a chunk of 64 bytes whose text ends at 62. With 11 characters,
                    // 16 stays 16, giving length 72 and a chunk of 80.
                    const std::uint32_t newLength =
                        ((static_cast<std::uint32_t>(chi.size()) + 5) & ~0xFu) + 56;
                    const std::size_t at = out.size();
                    // Header and words are taken from the old chunk, then two fields are
                    // overwritten: the big-endian chunk length at 4 and the little-endian text
                    // size at 48, which counts the NUL.
                    for (std::uint64_t i = 0; i < 52; ++i) out.push_back(At(offset + i));
                    for (int i = 0; i < 4; ++i) {
                        out[at + 4 + i] = static_cast<std::uint8_t>(newLength >> (24 - 8 * i));
                        out[at + 48 + i] = static_cast<std::uint8_t>((chi.size() + 1) >> (8 * i));
                    }
                    out.insert(out.end(), chi.begin(), chi.end());
                    // Zeros supply the NUL and the padding up to the full chunk.
                    out.resize(at + newLength + 8, 0);
                    ++*translated;
                    // The input moves on by the old chunk's length, whatever the size of the new
                    // one.
                    offset = end;
                    continue;
                }
            }
            for (std::uint64_t i = offset; i < end; ++i) out.push_back(At(i));
            offset = end;
        }
        return out;
    }
};

// Everything the tool walk says about a chunk, its text included.
std::string Describe(const rpkgpatch::SubtitleChunk& c) {
    std::string d = c.key;
    for (std::uint32_t v : {c.chunkOffset, c.chunkLength, c.keyIndex, c.textField}) {
        d += ',' + std::to_string(v);
    }
    for (std::uint32_t w : c.words) d += ',' + std::to_string(w);
    d += '|';
    // Appended by length, so that bytes behind a NUL inside the text are compared too.
    d.append(reinterpret_cast<const char*>(c.text), c.textLength);
    return d;
}

std::string DictionaryText(const std::map<std::string, std::string>& records) {
    std::vector<rpkgpatch::dicttest::DictRecord> rows;
    // The map hands the records out in key order, so the dictionary text is sorted by ENG.
    for (const auto& [eng, chi] : records) rows.push_back({eng, chi, ""});
    return rpkgpatch::dicttest::DictText(rows, "fuzz\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rpkgpatch;
    if (size < 3 || size > (1u << 20)) return 0;
    const std::uint8_t mode = data[0];
    std::size_t movieAt = 3;
    MVTStringDict dict;
    std::map<std::string, std::string> records;
    Bytes movieBytes;

    if ((mode & 1) != 0) {
        // The two bytes can ask for up to 65535, so the length is cut to what the input has; the
        // movie may then be empty. A NUL ends the parsed text early, but the movie still starts
        // after the full length.
        const std::size_t textLength = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
        const std::string text(reinterpret_cast<const char*>(data + 3), textLength);
        dict.LoadFromTXTBufferA(text.c_str());
        movieAt += textLength;
        movieBytes.assign(data + movieAt, data + size);
    } else {
        movieBytes.assign(data + movieAt, data + size);
        std::vector<std::string> keys;
        std::uint32_t ignored = 0;
        // A dry run whose lookup finds nothing collects the keys. They stay valid for the real
        // run, since translations do not change them.
        Model{movieBytes}.Rewrite([](const std::string&, std::string&) { return false; }, &keys,
                                  &ignored);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            // The eight bits repeat, so key 8 is chosen together with key 0.
            if ((data[1] >> (k % 8) & 1) == 0) continue;
            // Lengths run from 0 to 96. With byte 2 at 10, the first four keys get 10, 47, 84 and
            // 24. An empty text counts as a translation as well.
            const std::size_t chiLength = (data[2] + 37 * k) % 97;
            records[keys[k]] = std::string(chiLength, static_cast<char>('A' + k % 26));
        }
        if (!records.empty()) {
            dict.LoadFromTXTBufferA(DictionaryText(records).c_str());
            Check(dict.entryCount == records.size(), "dictionary did not load");
        }
    }
    // Set after loading, so the records themselves stay as they are. The model never looks at
    // dataSize, so the output must be the same for all four settings.
    switch (mode >> 1 & 3) {
        case 1:
            dict.dataSize = 0;
            break;
        case 2:
            dict.dataSize = 1;
            break;
        case 3:
            dict.dataSize = 0xFFFFFFFFu;
            break;
        default:
            break;
    }

    ByteBuffer movie(static_cast<std::uint32_t>(movieBytes.size()));
    // An empty vector may give a null pointer, which memcpy must not get.
    if (!movieBytes.empty()) std::memcpy(movie.data, movieBytes.data(), movieBytes.size());
    Check(IsMovie(movie) ==
              (movieBytes.size() >= 4 && std::memcmp(movieBytes.data(), "CRID", 4) == 0),
          "movie tag test");
    const RewrittenMovie result = MovieSubtitleRewriter(movie, dict);
    // The three sizes must nest: outputLength within length, length within capacity. The loop then
    // reads up to the capacity, so stray bytes behind the output are found.
    Check(result.outputLength <= result.output.length, "output past the buffer's length");
    Check(result.output.length <= result.output.capacity, "length past the capacity");
    for (std::uint32_t i = result.outputLength; i < result.output.capacity; ++i) {
        Check(result.output.data[i] == 0, "non-zero byte behind the output");
    }

    std::uint32_t modelTranslated = 0;
    std::vector<std::string> modelKeys;
    const Bytes expected = Model{movieBytes}.Rewrite(
        [&](const std::string& key, std::string& chi) {
            // The model asks the same dictionary as the rewriter, so the comparison tests the walk
            // and not the search. In the mode with generated records, the count check further down
            // covers the search.
            const DictEntry* entry = dict.Find(key.c_str());
            if (entry == nullptr) return false;
            chi.assign(entry->chi, entry->chiLen);
            return true;
        },
        &modelKeys, &modelTranslated);
    Check(expected.size() == result.outputLength, "output length differs from the model");
    Check(
        expected.empty() || std::memcmp(expected.data(), result.output.data, expected.size()) == 0,
        "output bytes differ from the model");
    Check(result.translatedChunks == modelTranslated, "translated count differs from the model");
    if ((mode & 1) == 0) {
        // Each record was made from a different key of this movie, so each must be used exactly
        // once. With a dictionary text from the input, records is empty and this does not hold.
        Check(result.translatedChunks == records.size(), "a record of the movie's keys missed");
    }

    // The streaming rewriter, through a window that ends somewhere inside the movie, gives the
    // same bytes and counts.
    struct VectorStream : MovieStream {
        const Bytes& movie;
        Bytes output;
        explicit VectorStream(const Bytes& m) : movie(m) {}
        void Read(std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) override {
            // Widened before adding, since a 32-bit sum could wrap and pass. Zeros past the
            // movie's end must therefore come from the rewriter, not from a read.
            Check(std::uint64_t{offset} + n <= movie.size(), "stream read past the movie");
            std::memcpy(dst, movie.data() + offset, n);
        }
        void Write(const std::uint8_t* bytes, std::uint32_t n) override {
            output.insert(output.end(), bytes, bytes + n);
        }
        // Pass and Write append to the same output, so their calls must come in output order.
        void Pass(std::uint32_t offset, std::uint32_t n) override {
            Check(std::uint64_t{offset} + n <= movie.size(), "stream pass past the movie");
            output.insert(output.end(), movie.begin() + offset, movie.begin() + offset + n);
        }
    } stream(movieBytes);
    // The window is 64 to 254 bytes, varying with the input size, so chunk headers and texts can
    // fall across its end at different places.
    MovieStreamRewriter streamer(static_cast<std::uint32_t>(64 + size % 191));
    const StreamedMovie streamed =
        streamer.Rewrite(static_cast<std::uint32_t>(movieBytes.size()), dict, stream);
    Check(stream.output == expected, "streamed output differs from the model");
    Check(streamed.outputLength == result.outputLength, "streamed length");
    Check(streamed.eligibleChunks == result.eligibleChunks, "streamed eligible count");
    Check(streamed.translatedChunks == result.translatedChunks, "streamed translated count");

    std::uint32_t visited = 0;
    std::vector<std::string> listed;
    ForEachSubtitleChunk(movie, [&](const SubtitleChunk& chunk) {
        // Indices must rise from 0 without a gap, and the bound is tested before modelKeys is
        // read.
        Check(chunk.keyIndex == visited, "tool walk key index");
        Check(visited < modelKeys.size() && chunk.key == modelKeys[visited], "tool walk key");
        Check(chunk.text != nullptr, "tool walk text");
        // Kept as a string, so the later comparison needs no pointer from the chunk.
        listed.push_back(Describe(chunk));
        ++visited;
    });
    Check(visited == result.eligibleChunks, "tool walk and rewriter disagree");

    // The streamed tool walk, through another window, lists the same chunks and texts.
    std::size_t streamedCount = 0;
    ForEachSubtitleChunk(
        static_cast<std::uint32_t>(movieBytes.size()),
        [&](std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) {
            Check(std::uint64_t{offset} + n <= movieBytes.size(), "walk read past the movie");
            std::memcpy(dst, movieBytes.data() + offset, n);
        },
        [&](const SubtitleChunk& chunk) {
            Check(chunk.text != nullptr, "streamed walk text");
            Check(streamedCount < listed.size() && Describe(chunk) == listed[streamedCount],
                  "streamed walk differs from the walk over the whole movie");
            ++streamedCount;
        },
        static_cast<std::uint32_t>(64 + size % 313));
    // The callback catches extra or differing chunks; only this count shows that some were left
    // out at the end.
    Check(streamedCount == listed.size(), "streamed walk count");
    return 0;
}
