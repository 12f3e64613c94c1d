// Fault injection through the platform layer: every file operation of the patch call fails in
// turn (the Nth call of its kind, for every N), and each time the package must be either
// byte-identical to before or the complete rebuilt package, with the call's other files kept
// as the outcome requires.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "support/fault_injection.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace faults = rpkgtest::faults;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;

using faults::Op;

// "CRID", a chunk of 300 KiB, a subtitle chunk, a chunk of 100 KiB.
constexpr std::uint32_t kLargeMovieSubtitleAt = 32 + 8 + (300u << 10);
std::string LargeMovie() {
    auto chunk = [](const char* tag, const std::string& body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                static_cast<char>(n >> 8), static_cast<char>(n)};
        return std::string(tag, 4) + std::string(length, 4) + body;
    };
    return chunk("CRID", std::string(24, '\0')) + chunk("@SFV", std::string(300u << 10, 'v')) +
           chunk("@SBT", std::string(64, '\0')) + chunk("@SFV", std::string(100u << 10, 'w'));
}

class PatcherFaultTest : public ::testing::TestWithParam<Op> {
  protected:
    // Reads and writes are also failed on the buffered path that large entries take where no
    // in-kernel copy is to be had.
    void SetUp() override { faults::Install(GetParam() != Op::kRead && GetParam() != Op::kWrite); }
    void TearDown() override { faults::Uninstall(); }
};

TEST_P(PatcherFaultTest, PackageIsNeverLost) {
    // Entries of several kinds: copied, replaced, empty, a large one that goes through in
    // pieces, a movie, and a movie larger than the rewriter's window whose long chunks are
    // copied without being read.
    TestPackage p;
    p.variant = PackageVariant::kPatch;
    p.patchList = "PATCHLST";
    p.metadata = MetadataWithFxfg(48, 5);
    p.entries = {{1, "first entry", 1},
                 {2, std::string(3000, 'r'), 2},
                 {3, "", 3},
                 {4, std::string(9u << 20, 'L'), 4},
                 {5,
                  std::string("CRID\0\0\0\x08"
                              "12345678",
                              16),
                  5},
                 {6, LargeMovie(), 6}};
    const std::map<std::uint64_t, std::string> replacements = {{2, "replaced"}};
    // The dictionary translates the large movie's subtitle, so that a dictionary lost to a
    // failed read cannot pass for a finished call.
    namespace mt = rpkgpatch::movietest;
    const std::uint32_t noWords[10] = {};
    const std::string chi = "\xC4\xE3\xBA\xC3";
    const std::string dictText =
        mt::DictionaryText({{mt::ExpectedKey(kLargeMovieSubtitleAt, 0, noWords), chi}});
    const std::string subtitle = LargeMovie().substr(kLargeMovieSubtitleAt, 72);
    const mt::Bytes rewrittenSubtitle =
        mt::ExpectedRewrite(mt::Bytes(subtitle.begin(), subtitle.end()), chi);
    const auto translate = [&](const std::string& movie) {
        if (movie != LargeMovie()) return movie;
        return movie.substr(0, kLargeMovieSubtitleAt) +
               std::string(rewrittenSubtitle.begin(), rewrittenSubtitle.end()) +
               movie.substr(kLargeMovieSubtitleAt + 72);
    };
    const std::string original = BuildPackage(p);
    const std::string rebuilt = ExpectedRebuild(p, replacements, translate);
    ASSERT_NE(rebuilt, ExpectedRebuild(p, replacements));
    // A replacement file that cannot be opened or sized is not used.
    const std::string rebuiltWithoutReplacement = ExpectedRebuild(p, {}, translate);

    int outcomesReplaced = 0, outcomesKept = 0, replaceRefusals = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        TempDir dir;
        const std::string pkg = dir / "p", folder = dir / "f", temp = dir / "t", dict = dir / "d";
        WriteBytes(pkg, original);
        MakeDir(folder);
        WriteBytes(folder + "/" + ReplacementName(2), "replaced");
        WriteBytes(dict, dictText);

        faults::Arm(GetParam(), n);
        rpkgpatch::PatchRequest req{p.variant, pkg.c_str(), folder.c_str(), temp.c_str(),
                                    dict.c_str()};
        const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, nullptr);
        const bool fired = faults::Disarm();

        const std::string now = ReadBytes(pkg);
        if (now == rebuiltWithoutReplacement &&
            (GetParam() == Op::kCreate || GetParam() == Op::kSize)) {
            EXPECT_EQ(r.status, PatchStatus::kDone) << r.message;
        } else if (now == rebuilt) {
            ++outcomesReplaced;
            EXPECT_EQ(r.status, PatchStatus::kDone) << r.message;
            EXPECT_FALSE(Exists(temp));
        } else {
            ++outcomesKept;
            ASSERT_EQ(now, original) << "the package is neither the original nor the rebuild";
            EXPECT_NE(r.status, PatchStatus::kDone);
            EXPECT_FALSE(r.message.empty());
            // The rebuilt file stays only when the tool says so.
            EXPECT_EQ(Exists(temp), r.status == PatchStatus::kReplaceFailed) << r.message;
            // A write that a full disk stopped says so in the system's words.
            if (r.status == PatchStatus::kTempWriteFailed &&
                (GetParam() == Op::kWrite || GetParam() == Op::kCopy)) {
                EXPECT_NE(r.message.find("(No space left on device)"), std::string::npos)
                    << r.message;
            }
            // So does a replace the system refused, never by its number.
            if (r.status == PatchStatus::kReplaceFailed && GetParam() == Op::kMove) {
                ++replaceRefusals;
                EXPECT_NE(r.message.find("(" + std::string(std::strerror(EACCES)) + ")"),
                          std::string::npos)
                    << r.message;
                EXPECT_EQ(r.message.find("(error "), std::string::npos) << r.message;
            }
            EXPECT_TRUE(Exists(dict));
            EXPECT_EQ(ReadBytes(folder + "/" + ReplacementName(2)), "replaced");
        }
        if (!fired) break;
        ASSERT_LT(n, 10000);
    }
    EXPECT_GE(outcomesReplaced, 1);  // the run after the last call of that kind
    if (GetParam() == Op::kMove) {
        EXPECT_GE(replaceRefusals, 1);
    }
    if (GetParam() != Op::kDelete && GetParam() != Op::kClose) {
        EXPECT_GE(outcomesKept, 1);
    }
}

std::string OpName(const ::testing::TestParamInfo<Op>& info) {
    static const char* const kNames[] = {"None",  "Open",   "Read",   "Write", "Seek", "Flush",
                                         "Close", "Rename", "Delete", "Size",  "Copy"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, PatcherFaultTest,
                         ::testing::Values(Op::kCreate, Op::kRead, Op::kWrite, Op::kSeek,
                                           Op::kFlush, Op::kClose, Op::kMove, Op::kDelete,
                                           Op::kSize, Op::kCopy),
                         OpName);

}  // namespace
