// The whole patch call with movies: rpkg host on a package with two movies, a replaced movie, a
// dictionary text file and a replacement folder.
#include <gtest/gtest.h>

#include <string>

#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace mt = rpkgpatch::movietest;
using rpkgpatch::PackageVariant;

// Copies the iterator range rather than a C string, so zero bytes inside a chunk survive in the
// result.
std::string Str(const mt::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Runs the built binary as a user would, once per package variant, and compares the whole rebuilt
// package byte for byte. It also checks what the run removes (the dictionary and the temporary
// path) and what it leaves (the replacement file).
TEST(SubtitleStageTest, MoviesAreRewrittenFromTheDictionaryFile) {
    const mt::SubtitleSpec first{
        {0x1800, 0, 0xB80B0000u, 0x30750000u, 0, 0, 0, 1000, 0, 3000}, "Hello world", 8};
    const mt::SubtitleSpec second{
        {0x1800, 0, 0x28230000u, 0x30750000u, 0, 0, 0, 1000, 3000, 4500}, "Bye", 8};
    const mt::Bytes crid = mt::MakeCridChunk();
    const mt::Bytes sbt1 = mt::MakeSubtitle(first), sbt2 = mt::MakeSubtitle(second);
    const std::string movie = Str(mt::Concat({crid, sbt1, sbt2}));
    // A key depends on where its chunk starts in the movie. The second subtitle starts after the
    // header chunk and the first subtitle, so its offset is the sum of their sizes.
    const std::uint32_t secondOffset = static_cast<std::uint32_t>(crid.size() + sbt1.size());

    // The dictionary translates the first chunk of every movie and a key no chunk has; the
    // second chunk's key (count 1) has no record.
    const std::string chi = "\xC4\xE3\xBA\xC3\xA3\xA1";  // GBK text
    const std::string dict = mt::DictionaryText({
        {mt::ExpectedKey(static_cast<std::uint32_t>(crid.size()), 0, first.words), chi},
        {mt::ExpectedKey(secondOffset, 5, second.words), "unused"},
    });
    // Only the first subtitle changes. The check below keeps the test from passing when the
    // rewrite equals its input.
    const std::string rewritten = Str(mt::Concat({crid, mt::ExpectedRewrite(sbt1, chi), sbt2}));
    ASSERT_NE(rewritten, movie);

    for (PackageVariant variant : {PackageVariant::kPlain, PackageVariant::kPatch}) {
        // Entries 1, 3 and 4 hold the same movie: two to rewrite, with plain data between them,
        // and one that the replacement folder overrides.
        TestPackage p{variant,
                      {{1, movie, 111}, {2, "plain data", 10}, {3, movie, 333}, {4, movie, 444}},
                      MetadataWithFxfg(32, 9),
                      variant == PackageVariant::kPatch ? "LISTITEM" : "",
                      ""};
        TempDir dir;
        WriteBytes(dir / "pkg", BuildPackage(p));
        MakeDir(dir / "rep");
        WriteBytes(dir / "rep" + "/" + ReplacementName(4), "replaced movie");
        WriteBytes(dir / "dict.txt", dict);
        // Single quotes keep each path one shell word. The output is discarded, so the exit status
        // and the files left behind decide the result.
        const std::string cmd = "LC_ALL=C '" + RpkgBinary() + "' host " +
                                (variant == PackageVariant::kPatch ? "patch" : "plain") + " '" +
                                (dir / "pkg") + "' '" + (dir / "rep") + "' '" + (dir / "tmp") +
                                "' '" + (dir / "dict.txt") + "' >/dev/null";
        ASSERT_EQ(RunCommand(cmd, nullptr), 0);
        // Both unreplaced movies count their keys from 0; the replaced one is not rewritten; the
        // movies' size words stay as read.
        const std::string expected =
            ExpectedRebuild(p, {{4, "replaced movie"}}, [&](const std::string& m) {
                // The fixed answer is right only for the original movie, so this fails if the
                // callback is given the replacement or the plain data.
                EXPECT_EQ(m, movie);
                return rewritten;
            });
        EXPECT_EQ(ReadBytes(dir / "pkg"), expected);
        EXPECT_FALSE(Exists(dir / "dict.txt"));
        EXPECT_FALSE(Exists(dir / "tmp"));
        EXPECT_EQ(ReadBytes(dir / "rep" + "/" + ReplacementName(4)), "replaced movie");
    }
}

// Movies larger than the rewriter's window, with chunks that reach past it: those bytes are
// copied without being read and join the copy of the plain entry after the movie. With and
// without an in-kernel copy, the rebuilt package holds exactly the in-memory rewrite.
TEST(SubtitleStageTest, MoviesLargerThanTheWindowAreRewrittenAsInMemory) {
    // The movie grows chunk by chunk, so its size before each append is the offset of the next
    // chunk.
    mt::Bytes movie = mt::MakeCridChunk();
    mt::Records records;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Small and large video chunks alternate: 1000 bytes for i = 0, 307213 for i = 1, 1002 for
        // i = 2.
        const std::size_t video = i % 2 != 0 ? (300u << 10) + 13 * i : 1000 + i;
        movie = mt::Concat(
            {movie, mt::MakeChunk("@SFV", mt::Bytes(video, static_cast<std::uint8_t>(i)))});
        const mt::SubtitleSpec sub{
            {0x1800, i, 0, 0, 0, 0, 0, 1000, 3000 * i, 2500}, "line " + std::to_string(i), 8};
        // Only subtitles 0, 2 and 4 get a record, which must be made before the subtitle is
        // appended, while the movie's size is still its offset. Their texts have 1, 15 and 29
        // bytes against the original 6, so translations are both shorter and longer. The odd
        // subtitles have no record and stay as they are.
        if (i % 2 == 0) {
            records.push_back(
                {mt::ExpectedKey(static_cast<std::uint32_t>(movie.size()), i, sub.words),
                 std::string(7 * i + 1, static_cast<char>('a' + i))});
        }
        movie = mt::Concat({movie, mt::MakeSubtitle(sub)});
    }
    movie = mt::Concat({movie, mt::MakeChunk("@SFV", mt::Bytes(600u << 10, 0xEE))});
    const auto dict = mt::LoadDictionary(records);
    // The in-memory rewriter supplies the reference for the patch call. Checking for 3 translated
    // chunks first ensures that the expected package really contains changed movies.
    const rpkgpatch::RewrittenMovie inMemory =
        rpkgpatch::MovieSubtitleRewriter(mt::ToBuffer(movie), *dict);
    ASSERT_EQ(inMemory.translatedChunks, 3u);
    const std::string rewritten(reinterpret_cast<const char*>(inMemory.output.data),
                                inMemory.outputLength);

    TestPackage p{PackageVariant::kPlain,
                  {{1, "before", 6},
                   {2, Str(movie), 2},
                   {3, Str(movie), 3},
                   {4, std::string(400u << 10, 'z'), 4}},
                  MetadataWithFxfg(32, 9),
                  "",
                  ""};
    // Both movies have the same bytes, so one rewrite answers for either and the argument can be
    // ignored.
    const std::string expected =
        ExpectedRebuild(p, {}, [&](const std::string&) { return rewritten; });
    for (bool inKernel : {true, false}) {
        SCOPED_TRACE(inKernel ? "in-kernel copy" : "buffered copy");
        // Clearing the pointer makes this process copy through a buffer. The test therefore calls
        // PatchPackage directly: a separately started program would not see the change.
        if (!inKernel) rpkgpatch::platform::ActiveSystemCalls().copyFileRange = nullptr;
        TempDir dir;
        WriteBytes(dir / "pkg", BuildPackage(p));
        WriteBytes(dir / "dict.txt", mt::DictionaryText(records));
        // The request holds pointers into these strings, so they need names that outlive the call.
        const std::string pkg = dir / "pkg", temp = dir / "tmp", dictPath = dir / "dict.txt";
        const rpkgpatch::PatchRequest req{PackageVariant::kPlain, pkg.c_str(), nullptr,
                                          temp.c_str(), dictPath.c_str()};
        const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, nullptr);
        // Restored before the assertion, which leaves the test on failure and would otherwise pass
        // the cleared pointer on to later tests.
        rpkgpatch::platform::ResetSystemCalls();
        ASSERT_TRUE(r.ok()) << r.message;
        // Three translated chunks in each of two movies.
        EXPECT_EQ(r.translatedChunks, 6u);
        // Compared as a plain bool so that a mismatch does not print packages of several
        // megabytes.
        EXPECT_TRUE(ReadBytes(dir / "pkg") == expected);
    }
}

// A dictionary that yields no records is not an error: the run still exits with 0 and the movie
// keeps its bytes.
TEST(SubtitleStageTest, UnparsableOrMissingDictionaryLeavesMoviesAsTheyAre) {
    const mt::Bytes crid = mt::MakeCridChunk();
    const mt::SubtitleSpec sub{{1, 2, 3, 4, 5, 6, 0, 7, 8, 9}, "text", 8};
    const std::string movie = Str(mt::Concat({crid, mt::MakeSubtitle(sub)}));
    TestPackage p{PackageVariant::kPlain, {{9, movie, 9}}, "", "", ""};
    for (const char* dictText :
         {"garbage without markers", "\r\nzelkt_res_No.0\r\nno sections", ""}) {
        TempDir dir;
        WriteBytes(dir / "pkg", BuildPackage(p));
        MakeDir(dir / "rep");
        // The empty string stands for a missing file, not an empty one: nothing is written for it.
        if (*dictText != '\0') WriteBytes(dir / "dict.txt", dictText);
        ASSERT_EQ(RunCommand("'" + RpkgBinary() + "' host plain '" + (dir / "pkg") + "' '" +
                                 (dir / "rep") + "' '" + (dir / "tmp") + "' '" +
                                 (dir / "dict.txt") + "' >/dev/null",
                             nullptr),
                  0);
        EXPECT_EQ(ReadBytes(dir / "pkg"), ExpectedRebuild(p));
        EXPECT_FALSE(Exists(dir / "dict.txt"));  // deleted also when it did not parse
        // The empty replacement folder is gone after the run, while in the first test the folder's
        // file is still there.
        EXPECT_FALSE(Exists(dir / "rep"));
    }
}

}  // namespace
