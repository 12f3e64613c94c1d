// Movie subtitles: the walk over the chunks of a movie's data, the subtitle key of every eligible
// "@SBT" chunk, and the rewriting of those chunks with the CHI texts of a dictionary.
//
// A movie's data is a run of chunks laid end to end from offset 0: a four-byte tag, a big-endian
// 32-bit length of what follows the first 8 bytes, then the body. Bytes past the end of the data
// read as zeros, as the zero reserve of a fresh ByteBuffer holds them; a chunk may end up to
// length + 32 bytes past the end of data of that length and is still taken whole. A chunk that
// declares more than that is malformed: only its bytes inside the data are kept, it is never
// looked up, and the walk ends with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/string_dict.h"

namespace rpkgpatch {

// The subtitle key: the chunk's offset in the movie, the running key count, then the words at
// chunk offsets 8 to 28 and, after lng=, those at 32 to 44.
inline constexpr char kSubtitleKeyFormat[] =
    "base=%08Xh,%08d:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,%08Xh,%08Xh,%08Xh";
// The key buffer; a key is cut to one byte less, like everything formatted into it.
inline constexpr std::uint32_t kSubtitleKeyBufferSize = 1024;
// The ten little-endian header words of a subtitle chunk, at chunk offsets 8 to 44.
inline constexpr std::uint32_t kSubtitleKeyWords = 10;

// Formats the subtitle key into out (kSubtitleKeyBufferSize bytes) exactly as
// platform::wsprintfA formats kSubtitleKeyFormat with these values (keyCount passed to %d).
// Returns the number of characters stored, without the NUL.
int FormatSubtitleKey(char* out, std::uint32_t chunkOffset, std::uint32_t keyCount,
                      const std::uint32_t (&words)[kSubtitleKeyWords]);

// True when the data's first four bytes are "CRID"; bytes missing from shorter data count as
// zero, so such data is never a movie.
bool IsMovie(const ByteBuffer& data);

struct RewrittenMovie {
    // Zero-filled; the rewritten movie is its first outputLength bytes, and outputLength never
    // exceeds output.length.
    ByteBuffer output;
    std::uint32_t outputLength;
    // Subtitle chunks that formed a key, and those of them whose key the dictionary held.
    std::uint32_t eligibleChunks;
    std::uint32_t translatedChunks;
};

// Rewrites every eligible subtitle chunk whose key the dictionary holds with the record's CHI
// text and copies every other chunk. The output buffer is sized once, by the movie's length plus
// dict.GetDataSize(); should the dictionary's texts not fit in that (its data size understates
// them), the buffer grows rather than being overrun. Throws std::bad_alloc, or
// std::length_error for an output beyond what a ByteBuffer can hold.
RewrittenMovie MovieSubtitleRewriter(const ByteBuffer& movie, MVTStringDict& dict);

// The two ends of a movie that is rewritten piece by piece rather than held whole in memory:
// the movie's data comes in through Read, the rewritten bytes go out through Write and Pass, in
// output order.
class MovieStream {
  public:
    virtual ~MovieStream() = default;
    // Fills dst with the n bytes of movie data at offset; offset + n never exceeds the data.
    virtual void Read(std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) = 0;
    // Appends n bytes to the output.
    virtual void Write(const std::uint8_t* bytes, std::uint32_t n) = 0;
    // Appends the n bytes of movie data at offset, unchanged and not read through Read.
    virtual void Pass(std::uint32_t offset, std::uint32_t n) = 0;
};

struct StreamedMovie {
    std::uint32_t outputLength;
    std::uint32_t eligibleChunks;
    std::uint32_t translatedChunks;
};

// Rewrites movies as MovieSubtitleRewriter does, byte for byte and with the same counts, while
// holding no more than one window of a movie in memory. Chunk heads and small chunks are read
// into the window; a chunk that reaches less than a window past it is read on in the next
// window, and the part of a longer one that lies past the window is handed on through Pass
// without being read. The window is kept from one movie to the next.
class MovieStreamRewriter {
  public:
    static constexpr std::uint32_t kDefaultWindow = 256u << 10;
    static constexpr std::uint32_t kMinWindow = 64;

    // windowSize is raised to kMinWindow if smaller.
    explicit MovieStreamRewriter(std::uint32_t windowSize = kDefaultWindow);

    // What the rewriter looks subtitle keys up with: for each of the n keys, the record whose
    // CHI text replaces the chunk's, or null to keep the chunk. Keys come a few dozen at a time,
    // in movie order, so that a lookup can have their memory accesses under way together.
    using Lookup =
        std::function<void(const char* const* keys, std::size_t n, const DictEntry** found)>;

    // Rewrites the movie of movieLength bytes that stream reads, looking keys up with dict.Find.
    // Throws what the stream throws, std::bad_alloc, or std::length_error for an output beyond
    // what a ByteBuffer can hold.
    StreamedMovie Rewrite(std::uint32_t movieLength, MVTStringDict& dict, MovieStream& stream);
    // The same with another lookup that answers as the dictionary's Find would.
    StreamedMovie Rewrite(std::uint32_t movieLength, const Lookup& lookup, MovieStream& stream);

  private:
    std::uint32_t windowSize_;
    std::vector<std::uint8_t> window_;
};

// One eligible subtitle chunk as the rewriter sees it: a "@SBT" chunk longer than 48 bytes whose
// word at chunk offset 32 is zero, inside the walk's bounds.
struct SubtitleChunk {
    // Offset of the chunk's tag from the first byte of the movie data.
    std::uint32_t chunkOffset;
    // The chunk's declared length (bytes after its first 8).
    std::uint32_t chunkLength;
    // The key count the key was formed with: 0 for the movie's first eligible chunk.
    std::uint32_t keyIndex;
    // The subtitle key, byte for byte what the rewriter looks up.
    std::string key;
    // The little-endian words at chunk offsets 8 to 44. Words 6 to 9 are the chunk's language
    // (always 0 here), time unit, start time and duration.
    std::uint32_t words[kSubtitleKeyWords];
    // The little-endian word at chunk offset 48: the text's length with its zero byte.
    std::uint32_t textField;
    // The chunk's text at chunk offset 52, up to its first zero byte and bounded by textField,
    // the chunk and the movie data. Points into the movie's buffer (at an empty text when the
    // text would lie past the data) and is valid as long as that buffer is; in a streamed walk
    // it points into the walker's memory and is valid during the visit only.
    const std::uint8_t* text;
    std::uint32_t textLength;
};

// Calls visit for every eligible subtitle chunk, in movie order, with the key exactly as
// MovieSubtitleRewriter forms it: the same walk, the same key count, the same end for malformed
// movies.
void ForEachSubtitleChunk(const ByteBuffer& movie,
                          const std::function<void(const SubtitleChunk&)>& visit);

// Fills dst with the n bytes of movie data at offset; offset + n never exceeds the data. A reader
// that cannot read throws, and the walk ends with what it threw.
using MovieReader = std::function<void(std::uint32_t offset, std::uint8_t* dst, std::uint32_t n)>;

// The walk of ForEachSubtitleChunk over a movie read piece by piece, which is never held whole in
// memory: the chunk heads are read into a window, and a text that reaches past the window is read
// on its own, up to its first zero byte. Chunk bodies are skipped unread. The chunks, keys, key
// counts and texts are those the walk over the whole movie gives, whatever the window's size.
// The window is kept from one movie to the next.
class SubtitleChunkWalker {
  public:
    static constexpr std::uint32_t kDefaultWindow = 256u << 10;
    static constexpr std::uint32_t kMinWindow = 64;

    // windowSize is raised to kMinWindow if smaller.
    explicit SubtitleChunkWalker(std::uint32_t windowSize = kDefaultWindow);

    // Calls visit for every eligible subtitle chunk of the movie of movieLength bytes that read
    // gives, in movie order. Throws what read or visit throws, or std::bad_alloc.
    void Walk(std::uint32_t movieLength, const MovieReader& read,
              const std::function<void(const SubtitleChunk&)>& visit);

  private:
    std::uint32_t windowSize_;
    std::vector<std::uint8_t> window_;
    // A text that did not lie wholly in the window.
    std::vector<std::uint8_t> text_;
};

// One streamed walk with a window of its own.
void ForEachSubtitleChunk(std::uint32_t movieLength, const MovieReader& read,
                          const std::function<void(const SubtitleChunk&)>& visit,
                          std::uint32_t windowSize = SubtitleChunkWalker::kDefaultWindow);

}  // namespace rpkgpatch
