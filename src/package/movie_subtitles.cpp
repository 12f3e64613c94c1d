// The chunk walk over a movie's data, shared by the rewriter and the read-only tool walk, so that
// both see the same chunks and form the same keys.
#include "rpkgpatch/movie_subtitles.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/endian.h"
#include "package/decimal_text.h"

namespace rpkgpatch {
namespace {

constexpr std::uint32_t kChunkHeadSize = 8;
// Tag, length, the ten key words and the text length: the part of a subtitle chunk that a
// rewrite carries over (with the two lengths replaced).
constexpr std::uint32_t kSubtitleHeadSize = 52;
constexpr std::uint32_t kChunkLengthAt = 4;
constexpr std::uint32_t kKeyWordsAt = 8;
constexpr std::uint32_t kLanguageAt = 32;
constexpr std::uint32_t kTextLengthAt = 48;
// Subtitle chunks of 48 bytes or fewer after their first 8 hold no text to replace.
constexpr std::uint32_t kMinSubtitleLength = 49;
constexpr std::uint8_t kSubtitleTag[4] = {'@', 'S', 'B', 'T'};
constexpr std::uint8_t kMovieTag[4] = {'C', 'R', 'I', 'D'};
// The zero reserve behind data of n bytes reaches n + 32 bytes past its end.
constexpr std::uint64_t kReserveSlack = 32;

// One chunk as the walk hands it on.
struct WalkedChunk {
    std::uint32_t offset;
    std::uint32_t length;
    // Bytes the chunk takes in a copy: its declared extent (length + 8, possibly running into the
    // zero reserve), or for a malformed chunk only what lies inside the data.
    std::uint32_t copyLength;
    // Its first 52 bytes, zeros past the end of the data.
    const std::uint8_t* head;
    // Set for an eligible chunk: the key (NUL-terminated) and the key count it carries.
    const char* key;
    std::uint32_t keyLength;
    std::uint32_t keyIndex;
};

// Walks the chunks of a movie of dataEnd bytes and calls visit(const WalkedChunk&) for each,
// eligible or not. headAt(offset, n) gives the address of the n bytes of data at offset (n is at
// most 52 and never reaches past the data); the address is used until the next call.
// Offsets are summed in 64 bits, and a chunk that reaches past the zero reserve ends the walk,
// so no length can make the walk stand still, turn back or leave the data. Bytes past the end
// of the data are taken as zeros without being read: the zero reserve of a fresh buffer holds
// exactly those, and a buffer that was shrunk may hold anything there.
template <typename HeadAt, typename Visit>
void WalkChunks(std::uint32_t dataLength, HeadAt&& headAt, Visit&& visit) {
    const std::uint64_t dataEnd = dataLength;
    // Every end the walk accepts fits in 32 bits, like the offsets it hands on.
    const std::uint64_t reserveEnd =
        std::min<std::uint64_t>(2 * dataEnd + kReserveSlack, 0xFFFFFFFFu);
    char key[kSubtitleKeyBufferSize];
    std::uint8_t padded[kSubtitleHeadSize];
    std::uint32_t keyCount = 0;
    std::uint64_t offset = 0;
    while (offset < dataEnd) {
        const auto available = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(dataEnd - offset, kSubtitleHeadSize));
        const std::uint8_t* head = headAt(offset, available);
        if (available < kSubtitleHeadSize) {
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, head, available);
            head = padded;
        }
        WalkedChunk chunk{};
        chunk.offset = static_cast<std::uint32_t>(offset);
        chunk.length = LoadBE32(head + kChunkLengthAt);
        chunk.head = head;
        const std::uint64_t end = offset + chunk.length + kChunkHeadSize;
        if (end > reserveEnd) {
            chunk.copyLength = static_cast<std::uint32_t>(dataEnd - offset);
            visit(static_cast<const WalkedChunk&>(chunk));
            return;
        }
        chunk.copyLength = chunk.length + kChunkHeadSize;
        if (std::memcmp(head, kSubtitleTag, sizeof kSubtitleTag) == 0 &&
            chunk.length >= kMinSubtitleLength && LoadLE32(head + kLanguageAt) == 0) {
            std::uint32_t words[kSubtitleKeyWords];
            for (std::uint32_t i = 0; i < kSubtitleKeyWords; ++i) {
                words[i] = LoadLE32(head + kKeyWordsAt + 4 * i);
            }
            chunk.keyLength =
                static_cast<std::uint32_t>(FormatSubtitleKey(key, chunk.offset, keyCount, words));
            chunk.key = key;
            chunk.keyIndex = keyCount;
            ++keyCount;
        }
        visit(static_cast<const WalkedChunk&>(chunk));
        offset = end;
    }
}

template <typename Visit>
void WalkChunks(const ByteBuffer& movie, Visit&& visit) {
    WalkChunks(
        movie.length, [&movie](std::uint64_t offset, std::uint32_t) { return movie.data + offset; },
        visit);
}

// The rewritten chunk's first 52 bytes: the chunk's own with the chunk length and the text
// length of the new text. The whole chunk is these, the CHI text, then zeros up to the next
// multiple of 16 of the text; returns its length.
std::uint64_t RewrittenHead(const std::uint8_t* chunkHead, const DictEntry& entry,
                            std::uint8_t (&head)[kSubtitleHeadSize]) {
    const std::uint64_t newLength = ((std::uint64_t{entry.chiLen} + 5) & ~std::uint64_t{0xF}) + 56;
    std::memcpy(head, chunkHead, kSubtitleHeadSize);
    StoreLE32(head + kTextLengthAt, entry.chiLen + 1);
    StoreBE32(head + kChunkLengthAt, static_cast<std::uint32_t>(newLength));
    return newLength + kChunkHeadSize;
}

// The output of one movie. Every byte at or past `length` is still zero: chunks are appended
// one after another, and the zeros a chunk carries (past the movie data, after a CHI text) are
// left as the zero fill gave them.
class OutputWriter {
  public:
    OutputWriter(std::uint32_t movieLength, std::uint32_t dictDataSize)
        : buffer_(InitialLength(movieLength, dictDataSize)) {}

    void Copy(const ByteBuffer& movie, const WalkedChunk& chunk) {
        std::uint8_t* out = Reserve(chunk.copyLength);
        const std::uint32_t inData = std::min(chunk.copyLength, movie.length - chunk.offset);
        std::memcpy(out, movie.data + chunk.offset, inData);
        length_ += chunk.copyLength;
    }

    // The chunk's first 52 bytes, then the CHI text, zeros up to the next multiple of 16.
    void Rewrite(const WalkedChunk& chunk, const DictEntry& entry) {
        std::uint8_t head[kSubtitleHeadSize];
        const std::uint64_t total = RewrittenHead(chunk.head, entry, head);
        std::uint8_t* out = Reserve(total);
        std::memcpy(out, head, kSubtitleHeadSize);
        if (entry.chiLen != 0) std::memcpy(out + kSubtitleHeadSize, entry.chi, entry.chiLen);
        length_ += static_cast<std::uint32_t>(total);
    }

    RewrittenMovie Finish(std::uint32_t eligible, std::uint32_t translated) {
        // A last chunk that ran into the zero reserve leaves the output past the buffer's
        // length; within the capacity, a resize only moves the length over those zeros.
        if (length_ > buffer_.length) buffer_.Resize(length_);
        return RewrittenMovie{std::move(buffer_), length_, eligible, translated};
    }

  private:
    static std::uint32_t InitialLength(std::uint32_t movieLength, std::uint32_t dictDataSize) {
        const std::uint64_t wanted = std::uint64_t{movieLength} + dictDataSize;
        // A data size that cannot be added to the movie within one buffer bounds nothing useful;
        // the buffer then starts at the movie's length and grows if the texts need it.
        return wanted <= ByteBuffer::kMaxLength ? static_cast<std::uint32_t>(wanted) : movieLength;
    }

    // The address at which `bytes` more bytes of output go, inside the buffer's zero-filled
    // capacity. The data size of a well-formed dictionary bounds its texts, so the buffer is
    // sized once; only a dictionary whose data size understates its texts makes it grow.
    std::uint8_t* Reserve(std::uint64_t bytes) {
        const std::uint64_t end = std::uint64_t{length_} + bytes;
        if (end > buffer_.capacity) {
            if (end > ByteBuffer::kMaxLength) {
                throw std::length_error("MovieSubtitleRewriter: output beyond a buffer's reach");
            }
            ByteBuffer grown(static_cast<std::uint32_t>(end));
            std::memcpy(grown.data, buffer_.data, length_);
            buffer_ = std::move(grown);
        }
        return buffer_.data + length_;
    }

    ByteBuffer buffer_;
    std::uint32_t length_ = 0;
};

}  // namespace

namespace {

// The two uppercase hexadecimal digits of every byte value.
struct HexPairs {
    char digits[256][2];
    constexpr HexPairs() : digits{} {
        constexpr char kHex[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = kHex[b >> 4];
            digits[b][1] = kHex[b & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;

}  // namespace

// Written out by hand: the key is formed for every subtitle chunk of every movie, and going
// through the general formatter costs more than the rest of the walk. The bytes are those of
// kSubtitleKeyFormat: %08X of a 32-bit value is always exactly eight digits (written here a
// byte, two digits, at a time: half the time of a digit at a time), and %08d pads with zeros
// after a minus sign.
int FormatSubtitleKey(char* out, std::uint32_t chunkOffset, std::uint32_t keyCount,
                      const std::uint32_t (&words)[kSubtitleKeyWords]) {
    char* p = out;
    auto text = [&p](const char* s, std::size_t n) {
        std::memcpy(p, s, n);
        p += n;
    };
    auto hex = [&p](std::uint32_t v) {
        std::memcpy(p, kHexPairs.digits[v >> 24], 2);
        std::memcpy(p + 2, kHexPairs.digits[(v >> 16) & 0xFF], 2);
        std::memcpy(p + 4, kHexPairs.digits[(v >> 8) & 0xFF], 2);
        std::memcpy(p + 6, kHexPairs.digits[v & 0xFF], 2);
        p[8] = 'h';
        p += 9;
    };
    text("base=", 5);
    hex(chunkOffset);
    *p++ = ',';
    // %d takes the count as a signed value.
    p = PutPaddedDecimal(p, static_cast<std::int32_t>(keyCount));
    *p++ = ':';
    for (std::uint32_t i = 0; i < kSubtitleKeyWords; ++i) {
        if (i == 6) text("lng=", 4);
        hex(words[i]);
        if (i + 1 < kSubtitleKeyWords) *p++ = ',';
    }
    *p = '\0';
    return static_cast<int>(p - out);
}

bool IsMovie(const ByteBuffer& data) {
    std::uint8_t tag[4] = {0, 0, 0, 0};
    std::memcpy(tag, data.data, std::min<std::uint32_t>(data.length, sizeof tag));
    return std::memcmp(tag, kMovieTag, sizeof tag) == 0;
}

RewrittenMovie MovieSubtitleRewriter(const ByteBuffer& movie, MVTStringDict& dict) {
    OutputWriter writer(movie.length, dict.GetDataSize());
    std::uint32_t eligible = 0;
    std::uint32_t translated = 0;
    WalkChunks(movie, [&](const WalkedChunk& chunk) {
        if (chunk.key != nullptr) {
            ++eligible;
            if (const DictEntry* entry = dict.Find(chunk.key)) {
                writer.Rewrite(chunk, *entry);
                ++translated;
                return;
            }
        }
        writer.Copy(movie, chunk);
    });
    return writer.Finish(eligible, translated);
}

namespace {

// One movie going through the stream: the window of data last read, the chunks walked but not
// yet written (their keys are looked up together), the unchanged data that is still to go out
// (it starts inside the window and may reach past it), and the output's length.
class StreamPass {
  public:
    // Keys looked up at once: enough for the lookup to have the memory accesses of one key under
    // way while it deals with the others.
    static constexpr std::size_t kBatch = 32;

    StreamPass(MovieStream& stream, std::vector<std::uint8_t>& window, std::uint32_t dataLength,
               const MovieStreamRewriter::Lookup& lookup)
        : stream_(stream), window_(window), dataEnd_(dataLength), lookup_(lookup) {}

    const std::uint8_t* HeadAt(std::uint64_t offset, std::uint32_t n) {
        if (offset < windowStart_ || offset + n > windowEnd_) {
            // The chunks waiting may still be copied from the window; the last of them may
            // move it on to where the head lies.
            Drain();
            EmitKept();
        }
        if (offset < windowStart_ || offset + n > windowEnd_) {
            const auto fill = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(window_.size(), dataEnd_ - offset));
            stream_.Read(static_cast<std::uint32_t>(offset), window_.data(), fill);
            windowStart_ = offset;
            windowEnd_ = offset + fill;
        }
        return window_.data() + (offset - windowStart_);
    }

    void Add(const WalkedChunk& chunk) {
        Waiting& w = waiting_[waitingCount_++];
        w.offset = chunk.offset;
        w.copyLength = chunk.copyLength;
        w.keyed = chunk.key != nullptr;
        if (w.keyed) {
            std::memcpy(w.head, chunk.head, kSubtitleHeadSize);
            // Packed one after another: the keys of a batch share a few cache lines.
            char* text = keyArena_ + arenaUsed_;
            std::memcpy(text, chunk.key, chunk.keyLength + 1);
            arenaUsed_ += chunk.keyLength + 1;
            keys_[keyCount_++] = text;
        }
        if (waitingCount_ == kBatch) Drain();
    }

    StreamedMovie Finish() {
        Drain();
        EmitKept();
        return StreamedMovie{static_cast<std::uint32_t>(outputLength_), eligible_, translated_};
    }

  private:
    struct Waiting {
        std::uint32_t offset;
        std::uint32_t copyLength;
        bool keyed;
        std::uint8_t head[kSubtitleHeadSize];
    };

    // Looks the waiting keys up and writes the waiting chunks in order.
    void Drain() {
        if (waitingCount_ == 0) return;
        if (keyCount_ != 0) lookup_(keys_, keyCount_, found_);
        std::size_t k = 0;
        for (std::size_t i = 0; i < waitingCount_; ++i) {
            const Waiting& w = waiting_[i];
            if (w.keyed) {
                ++eligible_;
                if (const DictEntry* entry = found_[k++]) {
                    Rewrite(w, *entry);
                    ++translated_;
                    continue;
                }
            }
            Copy(w);
        }
        waitingCount_ = keyCount_ = arenaUsed_ = 0;
    }

    // The chunk's bytes inside the data go out unchanged, the rest of its extent as zeros.
    void Copy(const Waiting& chunk) {
        Grow(chunk.copyLength);
        const std::uint64_t inData =
            std::min<std::uint64_t>(chunk.copyLength, dataEnd_ - chunk.offset);
        if (keptEnd_ != chunk.offset) EmitKept();
        if (keptStart_ == keptEnd_) keptStart_ = chunk.offset;
        keptEnd_ = chunk.offset + inData;
        if (inData < chunk.copyLength) {
            EmitKept();
            WriteZeros(chunk.copyLength - inData);
        }
    }

    void Rewrite(const Waiting& chunk, const DictEntry& entry) {
        std::uint8_t head[kSubtitleHeadSize];
        const std::uint64_t total = RewrittenHead(chunk.head, entry, head);
        Grow(total);
        EmitKept();
        stream_.Write(head, kSubtitleHeadSize);
        if (entry.chiLen != 0)
            stream_.Write(reinterpret_cast<const std::uint8_t*>(entry.chi), entry.chiLen);
        WriteZeros(total - kSubtitleHeadSize - entry.chiLen);
    }

    // The output may not outgrow a buffer, just as when the movie is rewritten in memory.
    void Grow(std::uint64_t bytes) {
        outputLength_ += bytes;
        if (outputLength_ > ByteBuffer::kMaxLength) {
            throw std::length_error("MovieSubtitleRewriter: output beyond a buffer's reach");
        }
    }

    void EmitKept() {
        if (keptStart_ == keptEnd_) return;
        const std::uint64_t inWindow = std::min(keptEnd_, windowEnd_);
        if (keptStart_ < inWindow) {
            stream_.Write(window_.data() + (keptStart_ - windowStart_),
                          static_cast<std::uint32_t>(inWindow - keptStart_));
        }
        std::uint64_t rest = std::max(keptStart_, windowEnd_);
        if (rest == windowEnd_ && rest < keptEnd_ && keptEnd_ - rest <= window_.size()) {
            // A chunk that reaches less than a window past this one: the next window begins
            // where this one ends, so that the rest and the heads behind it come in one read
            // rather than a copy of their own and a read that goes over the rest again.
            const auto fill = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(window_.size(), dataEnd_ - rest));
            stream_.Read(static_cast<std::uint32_t>(rest), window_.data(), fill);
            windowStart_ = rest;
            windowEnd_ = rest + fill;
            stream_.Write(window_.data(), static_cast<std::uint32_t>(keptEnd_ - rest));
            rest = keptEnd_;
        }
        if (rest < keptEnd_) {
            stream_.Pass(static_cast<std::uint32_t>(rest),
                         static_cast<std::uint32_t>(keptEnd_ - rest));
        }
        keptStart_ = keptEnd_ = 0;
    }

    void WriteZeros(std::uint64_t n) {
        static const std::uint8_t kZeros[4096] = {};
        while (n != 0) {
            const auto piece =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(n, sizeof kZeros));
            stream_.Write(kZeros, piece);
            n -= piece;
        }
    }

    MovieStream& stream_;
    std::vector<std::uint8_t>& window_;
    const std::uint64_t dataEnd_;
    const MovieStreamRewriter::Lookup& lookup_;
    std::uint64_t windowStart_ = 0;
    std::uint64_t windowEnd_ = 0;
    std::uint64_t keptStart_ = 0;
    std::uint64_t keptEnd_ = 0;
    std::uint64_t outputLength_ = 0;
    std::uint32_t eligible_ = 0;
    std::uint32_t translated_ = 0;
    Waiting waiting_[kBatch];
    std::size_t waitingCount_ = 0;
    char keyArena_[kBatch * kSubtitleKeyBufferSize];
    std::size_t arenaUsed_ = 0;
    const char* keys_[kBatch];
    const DictEntry* found_[kBatch];
    std::size_t keyCount_ = 0;
};

}  // namespace

MovieStreamRewriter::MovieStreamRewriter(std::uint32_t windowSize)
    : windowSize_(std::max(windowSize, kMinWindow)) {}

StreamedMovie MovieStreamRewriter::Rewrite(std::uint32_t movieLength, MVTStringDict& dict,
                                           MovieStream& stream) {
    return Rewrite(
        movieLength,
        [&dict](const char* const* keys, std::size_t n, const DictEntry** found) {
            for (std::size_t i = 0; i < n; ++i) found[i] = dict.Find(keys[i]);
        },
        stream);
}

StreamedMovie MovieStreamRewriter::Rewrite(std::uint32_t movieLength, const Lookup& lookup,
                                           MovieStream& stream) {
    if (window_.size() < std::min(windowSize_, movieLength)) {
        window_.resize(std::min(windowSize_, movieLength));
    }
    StreamPass pass(stream, window_, movieLength, lookup);
    WalkChunks(
        movieLength,
        [&pass](std::uint64_t offset, std::uint32_t n) { return pass.HeadAt(offset, n); },
        [&pass](const WalkedChunk& chunk) { pass.Add(chunk); });
    return pass.Finish();
}

namespace {

// Hands each eligible chunk of the walk on as a SubtitleChunk, for the walk over a whole movie and
// the streamed walk alike, so that both list the same texts. textAt(start, bound, length) gives
// the address of the text at start, up to its first zero byte within bound bytes (all of them
// inside the data), and its length.
template <typename HeadAt, typename TextAt, typename Visit>
void WalkSubtitles(std::uint32_t dataLength, HeadAt&& headAt, TextAt&& textAt, Visit&& visit) {
    static const std::uint8_t kNoText[1] = {0};
    SubtitleChunk sub{};
    WalkChunks(dataLength, headAt, [&](const WalkedChunk& chunk) {
        if (chunk.key == nullptr) return;
        sub.chunkOffset = chunk.offset;
        sub.chunkLength = chunk.length;
        sub.keyIndex = chunk.keyIndex;
        sub.key.assign(chunk.key, chunk.keyLength);
        for (std::uint32_t i = 0; i < kSubtitleKeyWords; ++i) {
            sub.words[i] = LoadLE32(chunk.head + kKeyWordsAt + 4 * i);
        }
        sub.textField = LoadLE32(chunk.head + kTextLengthAt);
        // An eligible chunk is at least 57 bytes long, so its text starts inside it; it may
        // still start past the end of the data when the chunk runs into the zero reserve.
        const std::uint64_t textStart = std::uint64_t{chunk.offset} + kSubtitleHeadSize;
        const std::uint64_t chunkEnd = std::uint64_t{chunk.offset} + chunk.copyLength;
        if (textStart < dataLength) {
            const std::uint64_t bound = std::min<std::uint64_t>(
                {sub.textField, chunkEnd - textStart, dataLength - textStart});
            sub.text = textAt(textStart, static_cast<std::uint32_t>(bound), sub.textLength);
        } else {
            sub.text = kNoText;
            sub.textLength = 0;
        }
        visit(static_cast<const SubtitleChunk&>(sub));
    });
}

std::uint32_t TextLength(const std::uint8_t* text, std::uint32_t bound) {
    const void* zero = std::memchr(text, 0, bound);
    return zero != nullptr
               ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - text)
               : bound;
}

// One streamed walk: the window of data last read, refilled from a chunk's head whenever the
// head does not lie in it.
class WindowedMovie {
  public:
    WindowedMovie(const MovieReader& read, std::vector<std::uint8_t>& window,
                  std::vector<std::uint8_t>& text, std::uint32_t dataLength)
        : read_(read), window_(window), text_(text), dataEnd_(dataLength) {}

    const std::uint8_t* HeadAt(std::uint64_t offset, std::uint32_t n) {
        if (offset < windowStart_ || offset + n > windowEnd_) {
            const auto fill = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(window_.size(), dataEnd_ - offset));
            read_(static_cast<std::uint32_t>(offset), window_.data(), fill);
            windowStart_ = offset;
            windowEnd_ = offset + fill;
        }
        return window_.data() + (offset - windowStart_);
    }

    // What lies in the window is taken from there. The rest is read in pieces of the window's
    // size and the reading stops at the piece that holds the zero byte, so that a chunk whose
    // text field claims more than its text costs no more than the text; the window is left as
    // it is for the heads that follow.
    const std::uint8_t* TextAt(std::uint64_t start, std::uint32_t bound, std::uint32_t& length) {
        std::uint32_t done = 0;
        text_.clear();
        if (start >= windowStart_ && start < windowEnd_) {
            const std::uint8_t* inWindow = window_.data() + (start - windowStart_);
            const auto available =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, windowEnd_ - start));
            length = TextLength(inWindow, available);
            if (length < available || available == bound) return inWindow;
            text_.assign(inWindow, inWindow + available);
            done = available;
        }
        while (done < bound) {
            const std::uint32_t piece =
                std::min<std::uint32_t>(bound - done, static_cast<std::uint32_t>(window_.size()));
            text_.resize(std::size_t{done} + piece);
            read_(static_cast<std::uint32_t>(start + done), text_.data() + done, piece);
            const std::uint32_t found = TextLength(text_.data() + done, piece);
            done += found;
            if (found < piece) break;
        }
        length = done;
        return done != 0 ? text_.data() : window_.data();
    }

  private:
    const MovieReader& read_;
    std::vector<std::uint8_t>& window_;
    std::vector<std::uint8_t>& text_;
    const std::uint64_t dataEnd_;
    std::uint64_t windowStart_ = 0;
    std::uint64_t windowEnd_ = 0;
};

}  // namespace

void ForEachSubtitleChunk(const ByteBuffer& movie,
                          const std::function<void(const SubtitleChunk&)>& visit) {
    WalkSubtitles(
        movie.length, [&movie](std::uint64_t offset, std::uint32_t) { return movie.data + offset; },
        [&movie](std::uint64_t start, std::uint32_t bound, std::uint32_t& length) {
            const std::uint8_t* text = movie.data + start;
            length = TextLength(text, bound);
            return text;
        },
        visit);
}

SubtitleChunkWalker::SubtitleChunkWalker(std::uint32_t windowSize)
    : windowSize_(std::max(windowSize, kMinWindow)) {}

void SubtitleChunkWalker::Walk(std::uint32_t movieLength, const MovieReader& read,
                               const std::function<void(const SubtitleChunk&)>& visit) {
    if (window_.size() < std::min(windowSize_, movieLength)) {
        window_.resize(std::min(windowSize_, movieLength));
    }
    WindowedMovie movie(read, window_, text_, movieLength);
    WalkSubtitles(
        movieLength,
        [&movie](std::uint64_t offset, std::uint32_t n) { return movie.HeadAt(offset, n); },
        [&movie](std::uint64_t start, std::uint32_t bound, std::uint32_t& length) {
            return movie.TextAt(start, bound, length);
        },
        visit);
}

void ForEachSubtitleChunk(std::uint32_t movieLength, const MovieReader& read,
                          const std::function<void(const SubtitleChunk&)>& visit,
                          std::uint32_t windowSize) {
    SubtitleChunkWalker(windowSize).Walk(movieLength, read, visit);
}

}  // namespace rpkgpatch
