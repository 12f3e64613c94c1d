#include "rpkgpatch/movie_subtitles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "rpkgpatch/platform.h"
#include "support/movie_builder.h"

namespace rpkgpatch {
namespace {

using movietest::Bytes;
using movietest::Concat;
using movietest::ExpectedKey;
using movietest::ExpectedRewrite;
using movietest::FirstBytes;
using movietest::Hex;
using movietest::LoadDictionary;
using movietest::MakeChunk;
using movietest::MakeChunkDeclaring;
using movietest::MakeCridChunk;
using movietest::MakeSubtitle;
using movietest::MakeSubtitleOfLength;
using movietest::Records;
using movietest::TextBytes;
using movietest::ToBuffer;
using movietest::Zeros;

// The three chunks of the reference movie: "CRID", a subtitle found in the dictionary, and one
// whose key (formed with key count 1) has no record.
Bytes ReferenceMovie() {
    return Concat({
        Hex("43 52 49 44 00 00 00 18"),
        Zeros(24),
        Hex("40 53 42 54 00 00 00 40"),
        Hex("00 18 00 00 00 00 00 00 00 00 0B B8 00 00 75 30"),
        Zeros(8),
        Hex("00 00 00 00 E8 03 00 00 00 00 00 00 B8 0B 00 00"),
        Hex("0C 00 00 00"),
        TextBytes("Hello there"),
        Zeros(1 + 8),
        Hex("40 53 42 54 00 00 00 38"),
        Hex("00 18 00 00 00 00 00 00 00 00 23 28 00 00 75 30"),
        Zeros(8),
        Hex("00 00 00 00 E8 03 00 00 B8 0B 00 00 94 11 00 00"),
        Hex("04 00 00 00"),
        TextBytes("Bye"),
        Zeros(1 + 8),
    });
}

const char kReferenceKey0[] =
    "base=00000020h,00000000:00001800h,00000000h,B80B0000h,30750000h,00000000h,00000000h,"
    "lng=00000000h,000003E8h,00000000h,00000BB8h";
const char kReferenceKey1[] =
    "base=00000068h,00000001:00001800h,00000000h,28230000h,30750000h,00000000h,00000000h,"
    "lng=00000000h,000003E8h,00000BB8h,00001194h";
const char kNiHao[] = "\xC4\xE3\xBA\xC3\xA3\xA1";

// A movie read from memory; the output and the bytes read are recorded.
struct BufferStream : MovieStream {
    explicit BufferStream(const Bytes& m) : movie(m) {}
    void Read(std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) override {
        EXPECT_LE(std::uint64_t{offset} + n, movie.size());
        std::memcpy(dst, movie.data() + offset, n);
        bytesRead += n;
    }
    void Write(const std::uint8_t* bytes, std::uint32_t n) override {
        output.insert(output.end(), bytes, bytes + n);
    }
    void Pass(std::uint32_t offset, std::uint32_t n) override {
        EXPECT_LE(std::uint64_t{offset} + n, movie.size());
        output.insert(output.end(), movie.begin() + offset, movie.begin() + offset + n);
        bytesPassed += n;
    }

    const Bytes& movie;
    Bytes output;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesPassed = 0;
};

// What a walk lists of one chunk, its text copied out of the walk's memory.
using ListedChunk = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string,
                               std::vector<std::uint32_t>, std::uint32_t, std::string>;

ListedChunk Listed(const SubtitleChunk& c) {
    return {c.chunkOffset,
            c.chunkLength,
            c.keyIndex,
            c.key,
            std::vector<std::uint32_t>(std::begin(c.words), std::end(c.words)),
            c.textField,
            std::string(reinterpret_cast<const char*>(c.text), c.textLength)};
}

// A movie read piece by piece from memory; reads are checked against its end and counted.
struct CountingReader {
    explicit CountingReader(const Bytes& m) : movie(m) {}
    MovieReader Reader() {
        return [this](std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) {
            EXPECT_LE(std::uint64_t{offset} + n, movie.size());
            std::memcpy(dst, movie.data() + offset, n);
            bytesRead += n;
        };
    }
    std::vector<ListedChunk> Walk(SubtitleChunkWalker& walker) {
        std::vector<ListedChunk> listed;
        walker.Walk(static_cast<std::uint32_t>(movie.size()), Reader(),
                    [&](const SubtitleChunk& c) { listed.push_back(Listed(c)); });
        return listed;
    }

    const Bytes& movie;
    std::uint64_t bytesRead = 0;
};

// The streamed walk lists what the walk over the whole movie lists, whatever its window,
// including windows that end inside chunk heads, texts and the last chunk, and a window that
// served a longer movie before.
void ExpectSameStreamedWalk(const Bytes& movieBytes) {
    const ByteBuffer movie = ToBuffer(movieBytes);
    std::vector<ListedChunk> whole;
    ForEachSubtitleChunk(movie, [&](const SubtitleChunk& c) { whole.push_back(Listed(c)); });
    const Bytes longer = Concat({movieBytes, Zeros(300000)});
    for (std::uint32_t window : {0u, 64u, 100u, 1000u, SubtitleChunkWalker::kDefaultWindow}) {
        SubtitleChunkWalker walker(window);
        for (const Bytes* before : {static_cast<const Bytes*>(nullptr), &longer}) {
            if (before != nullptr) CountingReader(*before).Walk(walker);
            CountingReader reader(movieBytes);
            EXPECT_EQ(reader.Walk(walker), whole) << "window " << window;
            // Nothing is read twice when one window holds the whole movie.
            if (window >= movieBytes.size()) {
                EXPECT_LE(reader.bytesRead, movieBytes.size());
            }
        }
        std::vector<ListedChunk> once;
        CountingReader reader(movieBytes);
        ForEachSubtitleChunk(
            static_cast<std::uint32_t>(movieBytes.size()), reader.Reader(),
            [&](const SubtitleChunk& c) { once.push_back(Listed(c)); }, window);
        EXPECT_EQ(once, whole) << "window " << window;
    }
}

// Rewrites and checks what holds for every movie: the output lies inside the buffer, the bytes
// after it are still zero, and the tool walk sees as many eligible chunks as the rewriter.
struct Rewrite {
    Rewrite(const Bytes& movieBytes, MVTStringDict& dict)
        : movie(ToBuffer(movieBytes)), result(MovieSubtitleRewriter(movie, dict)) {
        EXPECT_LE(result.outputLength, result.output.length);
        EXPECT_LE(result.output.length, result.output.capacity);
        for (std::uint32_t i = result.outputLength; i < result.output.capacity; ++i) {
            if (result.output.data[i] != 0) {
                ADD_FAILURE() << "non-zero byte " << i << " behind the output";
                break;
            }
        }
        std::uint32_t visited = 0;
        ForEachSubtitleChunk(movie, [&](const SubtitleChunk&) { ++visited; });
        EXPECT_EQ(visited, result.eligibleChunks);
        CheckStreamed(movieBytes, dict);
        ExpectSameStreamedWalk(movieBytes);
    }

    // The streaming rewriter gives the same bytes and counts whatever its window, including
    // windows that end inside chunk heads, texts and the last chunk.
    void CheckStreamed(const Bytes& movieBytes, MVTStringDict& dict) const {
        for (std::uint32_t window : {0u, 64u, 100u, 1000u, MovieStreamRewriter::kDefaultWindow}) {
            BufferStream stream(movieBytes);
            MovieStreamRewriter rewriter(window);
            const StreamedMovie streamed =
                rewriter.Rewrite(static_cast<std::uint32_t>(movieBytes.size()), dict, stream);
            EXPECT_EQ(stream.output, Output()) << "window " << window;
            EXPECT_EQ(streamed.outputLength, result.outputLength) << "window " << window;
            EXPECT_EQ(streamed.eligibleChunks, result.eligibleChunks) << "window " << window;
            EXPECT_EQ(streamed.translatedChunks, result.translatedChunks) << "window " << window;
        }
    }
    Bytes Output() const { return FirstBytes(result.output, result.outputLength); }

    ByteBuffer movie;
    RewrittenMovie result;
};

std::vector<SubtitleChunk> WalkSubtitles(const Bytes& movieBytes) {
    ExpectSameStreamedWalk(movieBytes);
    ByteBuffer movie = ToBuffer(movieBytes);
    std::vector<SubtitleChunk> chunks;
    ForEachSubtitleChunk(movie, [&](const SubtitleChunk& c) {
        chunks.push_back(c);
        // The text points into the movie buffer, which goes away; keep it as a string.
        chunks.back().text = nullptr;
        chunks.back().key += "|" + std::string(reinterpret_cast<const char*>(c.text), c.textLength);
    });
    return chunks;
}

TEST(MovieSubtitleRewriter, RewritesTheReferenceMovie) {
    auto dict = LoadDictionary({{kReferenceKey0, kNiHao}});
    Rewrite r(ReferenceMovie(), *dict);
    const Bytes movie = ReferenceMovie();
    const Bytes expected = Concat({
        Bytes(movie.begin(), movie.begin() + 32),
        Hex("40 53 42 54 00 00 00 38"),
        Bytes(movie.begin() + 40, movie.begin() + 80),
        Hex("07 00 00 00 C4 E3 BA C3 A3 A1"),
        Zeros(6),
        Bytes(movie.begin() + 104, movie.end()),
    });
    EXPECT_EQ(r.result.outputLength, 160u);
    EXPECT_EQ(r.Output(), expected);
    EXPECT_EQ(r.result.output.length, 168u + dict->GetDataSize());
    EXPECT_EQ(r.result.eligibleChunks, 2u);
    EXPECT_EQ(r.result.translatedChunks, 1u);

    // The same movie again counts its keys from 0 once more.
    Rewrite again(ReferenceMovie(), *dict);
    EXPECT_EQ(again.Output(), expected);
}

TEST(ForEachSubtitleChunk, ListsTheReferenceMovieKeysAndTexts) {
    const std::vector<SubtitleChunk> chunks = WalkSubtitles(ReferenceMovie());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].key, std::string(kReferenceKey0) + "|Hello there");
    EXPECT_EQ(chunks[0].chunkOffset, 32u);
    EXPECT_EQ(chunks[0].chunkLength, 64u);
    EXPECT_EQ(chunks[0].keyIndex, 0u);
    EXPECT_EQ(chunks[0].textField, 12u);
    EXPECT_EQ(chunks[1].key, std::string(kReferenceKey1) + "|Bye");
    EXPECT_EQ(chunks[1].keyIndex, 1u);
    EXPECT_EQ(chunks[1].words[7], 0x3E8u);
    EXPECT_EQ(chunks[1].words[8], 0xBB8u);
    EXPECT_EQ(chunks[1].words[9], 0x1194u);
}

TEST(MovieSubtitleRewriter, LeavesAMovieWithoutTranslationsAsItIs) {
    MVTStringDict neverLoaded;
    auto emptyText = LoadDictionary({});
    // The third chunk's key with the count it would have if the second had formed none, and the
    // second's key cut short.
    std::string wrongCount = kReferenceKey1;
    wrongCount.replace(wrongCount.find("00000001:"), 9, "00000000:");
    auto otherKeys = LoadDictionary({{wrongCount, kNiHao}, {"base=00000020h", kNiHao}});
    for (MVTStringDict* dict : {&neverLoaded, emptyText.get(), otherKeys.get()}) {
        Rewrite r(ReferenceMovie(), *dict);
        EXPECT_EQ(r.Output(), ReferenceMovie());
        EXPECT_EQ(r.result.translatedChunks, 0u);
    }
}

// A key without a record still counts: the third subtitle's key carries 2.
TEST(MovieSubtitleRewriter, KeysWithoutARecordStillRaiseTheKeyCount) {
    const std::uint32_t w1[10] = {1}, w2[10] = {2}, w3[10] = {3};
    const Bytes s1 = MakeSubtitle({{1}, "one"});
    const Bytes s2 = MakeSubtitle({{2}, "two"});
    const Bytes s3 = MakeSubtitle({{3}, "three"});
    const std::uint32_t o2 = 32 + s1.size(), o3 = o2 + s2.size();
    auto dict = LoadDictionary({{ExpectedKey(32, 1, w1), "a"},    // count too high
                                {ExpectedKey(o2, 0, w2), "b"},    // count too low
                                {ExpectedKey(o3, 2, w3), "c"}});  // the right one
    Rewrite r(Concat({MakeCridChunk(), s1, s2, s3}), *dict);
    EXPECT_EQ(r.Output(), Concat({MakeCridChunk(), s1, s2, ExpectedRewrite(s3, "c")}));
    EXPECT_EQ(r.result.eligibleChunks, 3u);
    EXPECT_EQ(r.result.translatedChunks, 1u);
}

struct ChunkSizeCase {
    std::uint32_t chiLen;
    std::uint32_t chunkBytes;
    std::uint32_t zerosAfterText;
    const char* lengthBytes;      // chunk bytes 4 to 7
    const char* textLengthBytes;  // chunk bytes 48 to 51
};

class ChunkSizes : public ::testing::TestWithParam<ChunkSizeCase> {};

TEST_P(ChunkSizes, FollowTheTextLengthInSteps) {
    const ChunkSizeCase& c = GetParam();
    const std::uint32_t words[10] = {0x1800, 0, 0xB80B0000, 0x30750000, 0, 0, 0, 1000, 0, 3000};
    const Bytes subtitle =
        MakeSubtitle({{0x1800, 0, 0xB80B0000, 0x30750000, 0, 0, 0, 1000, 0, 3000},
                      "a text of some length that is dropped"});
    std::string chi;
    for (std::uint32_t i = 0; i < c.chiLen; ++i) chi += static_cast<char>(0xB0 + i % 16);
    auto dict = LoadDictionary({{ExpectedKey(32, 0, words), chi}});
    Rewrite r(Concat({MakeCridChunk(), subtitle}), *dict);

    ASSERT_EQ(r.result.outputLength, 32 + c.chunkBytes);
    const Bytes out = r.Output();
    const Bytes chunk(out.begin() + 32, out.end());
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 4), TextBytes("@SBT"));
    EXPECT_EQ(Bytes(chunk.begin() + 4, chunk.begin() + 8), Hex(c.lengthBytes));
    EXPECT_EQ(Bytes(chunk.begin() + 8, chunk.begin() + 48),
              Bytes(subtitle.begin() + 8, subtitle.begin() + 48));
    EXPECT_EQ(Bytes(chunk.begin() + 48, chunk.begin() + 52), Hex(c.textLengthBytes));
    EXPECT_EQ(std::string(chunk.begin() + 52, chunk.begin() + 52 + c.chiLen), chi);
    EXPECT_EQ(Bytes(chunk.begin() + 52 + c.chiLen, chunk.end()), Zeros(c.zerosAfterText));
}

INSTANTIATE_TEST_SUITE_P(MovieSubtitleRewriter, ChunkSizes,
                         ::testing::Values(ChunkSizeCase{0, 64, 12, "00000038", "01000000"},
                                           ChunkSizeCase{10, 64, 2, "00000038", "0B000000"},
                                           ChunkSizeCase{11, 80, 17, "00000048", "0C000000"},
                                           ChunkSizeCase{26, 80, 2, "00000048", "1B000000"},
                                           ChunkSizeCase{27, 96, 17, "00000058", "1C000000"}));

// Each case puts one chunk between the "CRID" chunk and an eligible subtitle F. The dictionary
// holds the chunk's key and F's key, both with key count 0: an ineligible chunk is copied and
// leaves the count at 0 for F; an eligible one takes the count and is rewritten instead of F.
struct EligibilityCase {
    const char* name;
    Bytes chunk;
    bool eligible;
};

std::uint32_t WordAt(const Bytes& chunk, std::size_t at) {
    return chunk[at] | chunk[at + 1] << 8 | chunk[at + 2] << 16 |
           std::uint32_t{chunk[at + 3]} << 24;
}

class Eligibility : public ::testing::TestWithParam<EligibilityCase> {};

TEST_P(Eligibility, DecidesWhetherAKeyIsFormed) {
    const EligibilityCase& c = GetParam();
    std::uint32_t words[10];
    for (int i = 0; i < 10; ++i) words[i] = WordAt(c.chunk, 8 + 4 * i);
    const Bytes follower = MakeSubtitle({{7, 7}, "follower"});
    const std::uint32_t followerWords[10] = {7, 7};
    const std::uint32_t followerAt = 32 + c.chunk.size();
    auto dict = LoadDictionary(
        {{ExpectedKey(32, 0, words), "chunk"}, {ExpectedKey(followerAt, 0, followerWords), "F"}});
    Rewrite r(Concat({MakeCridChunk(), c.chunk, follower}), *dict);
    const Bytes expected =
        c.eligible ? Concat({MakeCridChunk(), ExpectedRewrite(c.chunk, "chunk"), follower})
                   : Concat({MakeCridChunk(), c.chunk, ExpectedRewrite(follower, "F")});
    EXPECT_EQ(r.Output(), expected);
    EXPECT_EQ(r.result.eligibleChunks, c.eligible ? 2u : 1u);
    EXPECT_EQ(r.result.translatedChunks, 1u);
}

Bytes WithBytesAt(Bytes chunk, std::size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), chunk.begin() + at);
    return chunk;
}

INSTANTIATE_TEST_SUITE_P(
    MovieSubtitleRewriter, Eligibility,
    ::testing::Values(
        EligibilityCase{"Length48", MakeSubtitleOfLength(48, {5}), false},
        EligibilityCase{"Length49", MakeSubtitleOfLength(49, {5}), true},
        EligibilityCase{"LanguageWord1",
                        WithBytesAt(MakeSubtitle({{5}, "text"}), 32, Hex("01000000")), false},
        EligibilityCase{"UtfMarker",
                        WithBytesAt(MakeSubtitle({{5}, "text"}), 32, TextBytes("@UTF")), false},
        EligibilityCase{"OtherTag", WithBytesAt(MakeSubtitle({{5}, "text"}), 0, TextBytes("@SFV")),
                        false},
        EligibilityCase{"PlainSubtitle", MakeSubtitle({{5}, "text"}), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A tail of zero bytes is walked as chunks of length 0, the last one completed with zeros.
class ZeroTail : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ZeroTail, IsCopiedInWholeEightByteChunks) {
    const std::uint32_t tail = GetParam();
    MVTStringDict dict;
    const Bytes movie = Concat({ReferenceMovie(), Zeros(tail)});
    Rewrite r(movie, dict);
    const std::uint32_t padded = (tail + 7) / 8 * 8;
    EXPECT_EQ(r.result.outputLength, 168 + padded);
    EXPECT_EQ(r.Output(), Concat({ReferenceMovie(), Zeros(padded)}));
}

INSTANTIATE_TEST_SUITE_P(MovieSubtitleRewriter, ZeroTail,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u));

TEST(MovieSubtitleRewriter, CopiesABareCridTagAsOneEmptyChunk) {
    MVTStringDict dict;
    Rewrite r(TextBytes("CRID"), dict);
    EXPECT_EQ(r.Output(), Hex("43 52 49 44 00 00 00 00"));
}

// The key is written out by hand for speed; it must stay byte for byte what the formatter
// makes of the key format, for counts of every width and sign.
TEST(FormatSubtitleKey, MatchesTheGeneralFormatter) {
    const std::uint32_t counts[] = {0,          1,          9,          12345678,
                                    99999999,   100000000,  2147483647, 2147483648u,
                                    4294967295, 4294967290, 3000000000};
    // Every hexadecimal digit in every position of a word, in both halves of a byte.
    const std::uint32_t wordSets[][10] = {
        {0, 0xFFFFFFFF, 0xABCDEF01, 0x10, 0x80000000, 7, 0x2345, 0xFFFF, 1, 0x0F0F0F0F},
        {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, 0x456789AB, 0xCDEF0123, 0x9A, 0xB0C0D0E0,
         0x13579BDF, 0x2468ACE0},
    };
    for (const auto& words : wordSets) {
        for (std::uint32_t count : counts) {
            char fast[kSubtitleKeyBufferSize];
            char general[kSubtitleKeyBufferSize];
            const int n = FormatSubtitleKey(fast, count * 977u, count, words);
            const int m = platform::wsprintfA(general, kSubtitleKeyFormat, count * 977u,
                                              static_cast<std::int32_t>(count), words[0], words[1],
                                              words[2], words[3], words[4], words[5], words[6],
                                              words[7], words[8], words[9]);
            EXPECT_STREQ(fast, general);
            EXPECT_EQ(n, m);
        }
    }
}

TEST(IsMovie, NeedsAllFourTagBytes) {
    const struct {
        std::string data;
        bool movie;
    } cases[] = {{"", false},     {"C", false},     {"CRI", false},
                 {"CRID", true},  {"CRID\0", true}, {"CRIDxyz", true},
                 {"cRID", false}, {"XRID", false},  {"CRIE", false},
                 {"@SBT", false}, {"CRI\0", false}, {std::string("CRI\0D", 5), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsMovie(ToBuffer(TextBytes(c.data))), c.movie) << c.data;
    }
}

// Malformed movies: lengths that reach past the zero reserve (the data's length + 32 bytes past
// its end) or wrap 32-bit sums. The chunk keeps only its bytes inside the data, forms no key, and
// the walk ends with it. Chunks that end inside the reserve are taken whole, zeros past the data.
struct MalformedCase {
    const char* name;
    Bytes movie;
    Records records;
    Bytes expected;
    std::uint32_t eligible;
};

const std::uint32_t kWords[10] = {0x11, 0x22};
// A subtitle of 60 bytes (text "hi"), 52 of which are its fixed head.
Bytes SubtitleDeclaring(std::uint32_t length) {
    Bytes chunk = MakeSubtitle({{0x11, 0x22}, "hi", 5});
    chunk[4] = static_cast<std::uint8_t>(length >> 24);
    chunk[5] = static_cast<std::uint8_t>(length >> 16);
    chunk[6] = static_cast<std::uint8_t>(length >> 8);
    chunk[7] = static_cast<std::uint8_t>(length);
    return chunk;
}

Bytes Head(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + n);
}

std::vector<MalformedCase> MalformedCases() {
    // 32 + 60 = 92 bytes of data; the reserve ends at 2 * 92 + 32 = 216.
    const Records keyAt32 = {{ExpectedKey(32, 0, kWords), "zh"}};
    std::vector<MalformedCase> cases;
    for (std::uint32_t length :
         {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF7u, 0xFFFFFFF0u, 0x80000000u, 0x7FFFFFFFu, 177u}) {
        const Bytes movie = Concat({MakeCridChunk(), SubtitleDeclaring(length)});
        cases.push_back({"PastTheReserve", movie, keyAt32, movie, 0});
    }
    {
        const Bytes movie = Concat({MakeCridChunk(), SubtitleDeclaring(176)});
        cases.push_back({"EndsAtTheReserveEnd", movie, {}, Concat({movie, Zeros(216 - 92)}), 1});
        cases.push_back({"EndsInTheReserveRewritten", movie, keyAt32,
                         Concat({MakeCridChunk(), ExpectedRewrite(SubtitleDeclaring(176), "zh")}),
                         1});
    }
    {
        // The first chunk already claims more than the reserve; nothing after it is walked.
        const Bytes movie =
            Concat({MakeChunkDeclaring("CRID", 0xFFFFFFFF, Zeros(24)), SubtitleDeclaring(60)});
        cases.push_back({"CridPastTheReserve", movie, keyAt32, movie, 0});
    }
    {
        // A cut head: the length bytes that are missing read as zero.
        const Bytes cutToZero = Concat({MakeCridChunk(), TextBytes("ABCD"), Hex("00")});
        cases.push_back({"CutHeadOfLengthZero",
                         cutToZero,
                         {},
                         Concat({MakeCridChunk(), TextBytes("ABCD"), Zeros(4)}),
                         0});
        const Bytes cutLong = Concat({MakeCridChunk(), TextBytes("ABCD"), Hex("01")});
        cases.push_back({"CutHeadPastTheReserve", cutLong, {}, cutLong, 0});
    }
    {
        // A subtitle cut inside its key words: the missing words are zeros in the key and in
        // the copy; data 32 + 30 = 62, so the chunk (68 bytes, ending at 100) lies in the reserve.
        const Bytes cut = Head(SubtitleDeclaring(60), 30);
        const Bytes movie = Concat({MakeCridChunk(), cut});
        cases.push_back({"CutSubtitleCopied", movie, {}, Concat({movie, Zeros(38)}), 1});
        cases.push_back({"CutSubtitleRewritten", movie, keyAt32,
                         Concat({MakeCridChunk(), ExpectedRewrite(Concat({cut, Zeros(22)}), "zh")}),
                         1});
    }
    return cases;
}

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, StaysInsideTheBuffersAndEnds) {
    const MalformedCase& c = GetParam();
    auto dict = LoadDictionary(c.records);
    Rewrite r(c.movie, *dict);
    EXPECT_EQ(r.Output(), c.expected);
    EXPECT_EQ(r.result.eligibleChunks, c.eligible);
}

INSTANTIATE_TEST_SUITE_P(MovieSubtitleRewriter, Malformed, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) {
                             return std::string(info.param.name) + std::to_string(info.index);
                         });

// Movies with several subtitles among other chunks: the tool walk lists what the rewriter looks
// up, and a rewrite that changes a chunk's length moves the chunks after it in the output only.
struct MixedMovie {
    Bytes bytes;
    std::vector<Bytes> chunks;
    std::vector<std::uint32_t> offsets;
    std::vector<bool> subtitle;
    std::vector<std::string> texts;

    void Add(const Bytes& chunk, bool isSubtitle, const std::string& text = "") {
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        chunks.push_back(chunk);
        subtitle.push_back(isSubtitle);
        texts.push_back(text);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
};

MixedMovie MakeMixedMovie() {
    MixedMovie m;
    m.Add(MakeCridChunk(40), false);
    for (std::uint32_t i = 0; i < 6; ++i) {
        m.Add(MakeChunk("@SFV", Bytes(100 + 13 * i, static_cast<std::uint8_t>(i))), false);
        const std::string text = std::string(3 + 9 * i, static_cast<char>('a' + i));
        m.Add(MakeSubtitle({{0xDEADBEEF + i, i, 0xFFFFFFFF, 0x80000000u >> i, 0, 0xABCDEF01, 0,
                             1000, 100 * i, 0xFEDCBA98},
                            text,
                            i + 2}),
              true, text);
        m.Add(MakeSubtitleOfLength(48, {i}), false);
    }
    return m;
}

std::uint32_t SubtitleWord(const Bytes& chunk, int i) {
    return WordAt(chunk, 8 + 4 * i);
}

TEST(ForEachSubtitleChunk, AgreesWithTheRewriter) {
    const MixedMovie m = MakeMixedMovie();
    const std::vector<SubtitleChunk> listed = WalkSubtitles(m.bytes);

    Records half;
    std::vector<std::size_t> subtitleIndex;
    for (std::size_t i = 0; i < m.chunks.size(); ++i) {
        if (m.subtitle[i]) subtitleIndex.push_back(i);
    }
    ASSERT_EQ(listed.size(), subtitleIndex.size());
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const Bytes& chunk = m.chunks[subtitleIndex[k]];
        std::uint32_t words[10];
        for (int w = 0; w < 10; ++w) words[w] = SubtitleWord(chunk, w);
        const std::string key = ExpectedKey(m.offsets[subtitleIndex[k]], k, words);
        EXPECT_EQ(listed[k].key, key + "|" + m.texts[subtitleIndex[k]]);
        EXPECT_EQ(listed[k].chunkOffset, m.offsets[subtitleIndex[k]]);
        EXPECT_EQ(listed[k].keyIndex, k);
        EXPECT_EQ(listed[k].textField, m.texts[subtitleIndex[k]].size() + 1);
        // Every second one gets a text of growing length: shorter and longer chunks both.
        if (k % 2 == 0) half.push_back({key, std::string(k * 7, '\xB0')});
    }

    auto dict = LoadDictionary(half);
    Rewrite r(m.bytes, *dict);
    Bytes expected;
    for (std::size_t i = 0, k = 0; i < m.chunks.size(); ++i) {
        Bytes chunk = m.chunks[i];
        if (m.subtitle[i] && k++ % 2 == 0)
            chunk = ExpectedRewrite(chunk, std::string((k - 1) * 7, '\xB0'));
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(r.Output(), expected);
    EXPECT_EQ(r.result.eligibleChunks, listed.size());
    EXPECT_EQ(r.result.translatedChunks, half.size());
}

TEST(ForEachSubtitleChunk, BoundsTheTextByTheChunkAndTheData) {
    // The text field claims 1000 bytes and no zero byte ends the text: the first chunk's text
    // stops at its chunk's end, the last one's at the end of the data.
    Bytes first = MakeSubtitle({{1}, "abcdef", 0});
    first.back() = 'g';
    first[48] = 0xE8;
    first[49] = 0x03;
    Bytes last = first;
    last[7] = 200;  // ends 149 bytes into the zero reserve
    const std::vector<SubtitleChunk> listed = WalkSubtitles(Concat({MakeCridChunk(), first, last}));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].textField, 1000u);
    EXPECT_EQ(listed[0].key.substr(listed[0].key.find('|')), "|abcdefg");
    EXPECT_EQ(listed[1].key.substr(listed[1].key.find('|')), "|abcdefg");
}

// A dictionary whose data size understates its texts must not make the rewriter write past its
// output: many short chunks each rewritten with a long text need far more than movie + data size.
TEST(MovieSubtitleRewriter, OutgrowsADataSizeThatUnderstatesTheTexts) {
    Bytes movie = MakeCridChunk();
    Records records;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const std::uint32_t words[10] = {i};
        records.push_back({ExpectedKey(static_cast<std::uint32_t>(movie.size()), i, words),
                           std::string(200 + i, static_cast<char>('A' + i))});
        const Bytes chunk = MakeSubtitleOfLength(49, words);
        movie.insert(movie.end(), chunk.begin(), chunk.end());
    }
    auto dict = LoadDictionary(records);
    const Rewrite honest(movie, *dict);
    ASSERT_EQ(honest.result.translatedChunks, 12u);
    for (std::uint32_t understated : {0u, 1u, 0xFFFFFFFFu}) {
        dict->dataSize = understated;
        const Rewrite r(movie, *dict);
        EXPECT_EQ(r.Output(), honest.Output()) << understated;
    }
}

// A chunk larger than the window is read only as far as the window goes; the rest is passed on
// unread, and one window serves movie after movie.
TEST(MovieStreamRewriter, PassesWhatLiesBeyondTheWindowUnread) {
    const Bytes subtitle = MakeSubtitle({{7}, "hi"});
    const Bytes movie = Concat({MakeCridChunk(), MakeChunk("@SFV", Bytes(100000, 0x5A)), subtitle,
                                MakeChunk("@SFV", Bytes(70000, 0xA5))});
    const std::uint32_t words[10] = {7};
    auto dict = LoadDictionary({{ExpectedKey(32 + 100008, 0, words), "zh"}});
    const Rewrite expected(movie, *dict);
    ASSERT_EQ(expected.result.translatedChunks, 1u);
    MovieStreamRewriter rewriter(4096);
    for (int round = 0; round < 2; ++round) {
        BufferStream stream(movie);
        rewriter.Rewrite(static_cast<std::uint32_t>(movie.size()), *dict, stream);
        EXPECT_EQ(stream.output, expected.Output());
        EXPECT_LE(stream.bytesRead, 3u * 4096);
        EXPECT_GE(stream.bytesPassed, 170000u - 3 * 4096);
    }
}

// The streamed walk reads chunk heads and texts only: the bodies of other chunks are skipped,
// and a text longer than the window is read on its own, as far as its zero byte.
TEST(SubtitleChunkWalker, ReadsHeadsAndTextsOnly) {
    const std::string longText(20000, 'x');
    Bytes textClaimingMore = MakeSubtitle({{8}, "short"});
    textClaimingMore[49] = 0x10;  // the text field claims 4096 more bytes than the text
    const Bytes movie =
        Concat({MakeCridChunk(), MakeChunk("@SFV", Bytes(100000, 0x5A)), MakeSubtitle({{7}, "hi"}),
                MakeChunk("@SFV", Bytes(70000, 0xA5)), MakeSubtitle({{9}, longText}),
                MakeChunk("@SFV", Bytes(50000, 0x5A)), textClaimingMore,
                MakeChunk("@SFV", Bytes(60000, 0xA5))});
    ExpectSameStreamedWalk(movie);

    SubtitleChunkWalker walker(4096);
    CountingReader reader(movie);
    const std::vector<ListedChunk> listed = reader.Walk(walker);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(std::get<6>(listed[1]), longText);
    EXPECT_EQ(std::get<6>(listed[2]), "short");
    // A window at each of the eight chunks at most, and the long text once more.
    EXPECT_LE(reader.bytesRead, 8u * 4096 + longText.size());
    EXPECT_LT(reader.bytesRead, movie.size() / 4);
}

TEST(SubtitleChunkWalker, EndsWithWhatTheReaderThrows) {
    const Bytes movie =
        Concat({ReferenceMovie(), MakeChunk("@SFV", Bytes(5000, 1)), MakeSubtitle({{3}, "after"})});
    SubtitleChunkWalker walker(256);
    std::vector<std::string> keys;
    EXPECT_THROW(walker.Walk(
                     static_cast<std::uint32_t>(movie.size()),
                     [&](std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) {
                         if (offset > 1000) throw std::runtime_error("unreadable");
                         std::memcpy(dst, movie.data() + offset, n);
                     },
                     [&](const SubtitleChunk& c) { keys.push_back(c.key); }),
                 std::runtime_error);
    EXPECT_EQ(keys, (std::vector<std::string>{kReferenceKey0, kReferenceKey1}));

    // The walker is fit for the next movie.
    CountingReader reader(movie);
    EXPECT_EQ(reader.Walk(walker).size(), 3u);
}

}  // namespace
}  // namespace rpkgpatch
