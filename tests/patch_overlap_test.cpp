// The patch call writes from a second thread while it reads on. Whatever call fails, and
// wherever an observer stops it, the outcome must be the one the call gives with every write
// made at once on the calling thread: the same status and message, the same events told to the
// observer before it stopped, the same package and the same files left behind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "support/fault_injection.h"
#include "support/movie_builder.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace faults = rpkgtest::faults;
namespace mt = rpkgpatch::movietest;
namespace pf = rpkgpatch::platform;
using faults::Op;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;

std::string Str(const mt::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Every event as a line; stops the call (by throwing) at the OnEntryDone of entry stopAt, or at
// the subtitle key numbered stopAtKey (from 0).
struct Log : rpkgpatch::PatchObserver {
    struct Stop {};
    std::vector<std::string> lines;
    std::uint32_t stopAt = ~0u;
    std::uint32_t stopAtKey = ~0u;
    std::uint32_t keys = 0;

    bool OnDictionaryLoaded(const rpkgpatch::DictionaryLoad& load) override {
        lines.push_back("dictionary " + std::to_string(load.parseResult));
        return true;
    }
    void OnEntry(std::uint32_t index, std::uint32_t count) override {
        lines.push_back("entry " + std::to_string(index) + "/" + std::to_string(count));
    }
    void OnEntryDone(std::uint32_t index, std::uint64_t bytes) override {
        lines.push_back("done " + std::to_string(index) + " " + std::to_string(bytes));
        if (index == stopAt) throw Stop{};
    }
    void OnReplaced(std::uint32_t index, std::uint64_t hash, std::uint32_t size) override {
        lines.push_back("replaced " + std::to_string(index) + " " + std::to_string(hash) + " " +
                        std::to_string(size));
    }
    void OnSubtitleKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                       std::uint32_t record) override {
        lines.push_back("key " + std::to_string(index) + " " + std::to_string(chunkOffset) + " " +
                        key + " " + std::to_string(record));
        if (keys++ == stopAtKey) throw Stop{};
    }
    void OnMovieRewritten(std::uint32_t index, std::uint64_t hash, std::uint32_t eligible,
                          std::uint32_t translated) override {
        lines.push_back("movie " + std::to_string(index) + " " + std::to_string(hash) + " " +
                        std::to_string(eligible) + " " + std::to_string(translated));
    }
    void OnReplacementUnused(const std::string& name, rpkgpatch::UnusedReplacement) override {
        lines.push_back("unused " + name);
    }
};

// What one call left.
struct Outcome {
    PatchStatus status;
    std::string message;
    std::vector<std::string> events;
    std::string package;
    bool tempLeft;
    bool dictLeft;
    bool fired;
};

int threadsStarted = 0;
pf::WorkerThread* CountedStart(void (*run)(void*), void* context) {
    ++threadsStarted;
    return pf::NativeSystemCalls().startThread(run, context);
}

// A package of every kind of entry: blocks of small entries written from where they were read,
// plain entries copied inside the kernel (one large: 300 KiB, or 9 MiB where the copy is
// buffered, which then takes it in 72 pieces, more than there are buffers), replacements small
// and large, an empty entry, a movie of several windows whose subtitles a dictionary translates
// one in two, and behind them a plain entry that the changed sizes moved within its page, which
// goes through the buffers even where the kernel could copy it.
class PatchOverlapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::uint64_t hash = 1;
        for (int k = 0; k < 120; ++k) {
            package_.entries.push_back({hash++, std::string(700 + 37 * k % 2000, 'a' + k % 26), 0});
        }
        const std::size_t large = package_.entries.size();
        package_.entries.push_back({hash++, std::string(300u << 10, 'L'), 0});
        package_.entries.push_back({hash++, "", 0});
        package_.entries.push_back({kSmallReplaced, "small, replaced", 0});
        package_.entries.push_back({kLargeReplaced, std::string(5000, 'x'), 0});
        std::string movie = Str(mt::MakeCridChunk());
        std::string translatedMovie = movie;
        mt::Records records;
        for (std::uint32_t k = 0; k < 60; ++k) {
            const mt::Bytes filler = mt::MakeChunk("@SFV", mt::Bytes(3000 + 16 * k, 0x5A));
            movie += Str(filler);
            translatedMovie += Str(filler);
            const mt::SubtitleSpec spec{{0x1800, k, 0x100 * k, 0x30750000u, 0, 0, 0, 1000, k, k},
                                        "line " + std::to_string(k),
                                        8};
            const mt::Bytes subtitle = mt::MakeSubtitle(spec);
            const auto offset = static_cast<std::uint32_t>(movie.size());
            movie += Str(subtitle);
            if (k % 2 == 0) {
                const std::string chi = "\xD0\xD0 " + std::to_string(k);
                records.emplace_back(mt::ExpectedKey(offset, k, spec.words), chi);
                translatedMovie += Str(mt::ExpectedRewrite(subtitle, chi));
            } else {
                translatedMovie += Str(subtitle);
            }
        }
        for (int k = 0; k < 30; ++k) {
            package_.entries.push_back({hash++, std::string(300 + k, 'p'), 0});
        }
        package_.entries.push_back({hash++, movie, 0});
        package_.entries.push_back({hash++, std::string(20000, 'z'), 0});
        package_.metadata = MetadataWithFxfg(48, 5);
        dictText_ = mt::DictionaryText(records);
        for (const bool inKernel : {true, false}) {
            if (!inKernel) package_.entries[large].data.assign(9u << 20, 'L');
            original_[inKernel] = BuildPackage(package_);
            rebuilt_[inKernel] = ExpectedRebuild(
                package_, Replacements(), [&](const std::string&) { return translatedMovie; });
        }
    }
    void TearDown() override { faults::Uninstall(); }

    static std::map<std::uint64_t, std::string> Replacements() {
        return {{kSmallReplaced, "new"}, {kLargeReplaced, std::string(100000, 'R')}};
    }

    // One call with the Nth call of kind op failing (none for kNone) and the observer stopping
    // at entry stopAt; with the writer's thread or without.
    Outcome Run(bool thread, bool inKernel, Op op, int n, std::uint32_t stopAt = ~0u,
                std::uint32_t stopAtKey = ~0u) {
        TempDir dir;
        const std::string pkg = dir / "p", folder = dir / "f", temp = dir / "t", dict = dir / "d";
        WriteBytes(pkg, original_[inKernel]);
        MakeDir(folder);
        for (const auto& [hash, bytes] : Replacements()) {
            WriteBytes(folder + "/" + ReplacementName(hash), bytes);
        }
        WriteBytes(dict, dictText_);
        faults::Install(inKernel);
        pf::ActiveSystemCalls().startThread = thread ? CountedStart : nullptr;
        Log log;
        log.stopAt = stopAt;
        log.stopAtKey = stopAtKey;
        faults::Arm(op, static_cast<unsigned>(n));
        rpkgpatch::PatchRequest req{PackageVariant::kPlain, pkg.c_str(), folder.c_str(),
                                    temp.c_str(), dict.c_str()};
        const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, &log);
        // The messages name the files, which lie in another folder each time.
        std::string message = r.message;
        for (std::size_t at; (at = message.find(dir.path())) != std::string::npos;) {
            message.replace(at, dir.path().size(), "DIR");
        }
        Outcome o{r.status,     message,      log.lines,       ReadBytes(pkg),
                  Exists(temp), Exists(dict), faults::Disarm()};
        faults::Uninstall();
        return o;
    }

    static void ExpectSame(const Outcome& threaded, const Outcome& alone) {
        EXPECT_EQ(threaded.fired, alone.fired);
        EXPECT_EQ(threaded.status, alone.status);
        EXPECT_EQ(threaded.message, alone.message);
        EXPECT_EQ(threaded.events, alone.events);
        EXPECT_TRUE(threaded.package == alone.package) << "the packages differ";
        EXPECT_EQ(threaded.tempLeft, alone.tempLeft);
        EXPECT_EQ(threaded.dictLeft, alone.dictLeft);
    }

    static constexpr std::uint64_t kSmallReplaced = 900;
    static constexpr std::uint64_t kLargeReplaced = 901;
    TestPackage package_;
    std::string dictText_;
    // The package and its rebuild, with the large entry of either size (index: in-kernel copy).
    std::string original_[2], rebuilt_[2];
};

TEST_F(PatchOverlapTest, RebuildsTheSameBytesWithTheSameEvents) {
    for (const bool inKernel : {true, false}) {
        SCOPED_TRACE(inKernel ? "in-kernel copies" : "buffered copies");
        threadsStarted = 0;
        const Outcome threaded = Run(true, inKernel, Op::kNone, 0);
        EXPECT_EQ(threadsStarted, 1);
        const Outcome alone = Run(false, inKernel, Op::kNone, 0);
        ASSERT_EQ(alone.status, PatchStatus::kDone) << alone.message;
        EXPECT_TRUE(alone.package == rebuilt_[inKernel]) << "not the expected rebuild";
        ExpectSame(threaded, alone);
    }
}

TEST_F(PatchOverlapTest, EveryFailingCallStopsTheCallAsWithoutTheThread) {
    // The calls the entry loop makes: the package's reads, the replacement files' opens, and
    // the writes, positionings and copies of the temporary file, which the thread makes.
    for (const bool inKernel : {true, false}) {
        for (const Op op : {Op::kRead, Op::kWrite, Op::kSeek, Op::kCopy, Op::kCreate}) {
            // Without in-kernel copies the 9 MiB entry goes in pieces, read by the calling
            // thread and written by the other; the rest is as with them.
            if (!inKernel && op != Op::kRead && op != Op::kWrite) continue;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(inKernel ? "in-kernel" : "buffered") + ", op " +
                             std::to_string(static_cast<int>(op)) + ", failing call " +
                             std::to_string(n));
                const Outcome alone = Run(false, inKernel, op, n);
                ExpectSame(Run(true, inKernel, op, n), alone);
                if (!alone.fired) break;
                ASSERT_LT(n, 1000);
            }
        }
    }
}

TEST_F(PatchOverlapTest, AnObserverThatStopsTheCallHasSeenTheSameEvents) {
    // Before the blocks, after the large entry, after a replacement, after the movie.
    const std::uint32_t movie = static_cast<std::uint32_t>(package_.entries.size()) - 2;
    for (const std::uint32_t stopAt : {3u, 120u, 123u, movie, movie + 1}) {
        SCOPED_TRACE("stopped at entry " + std::to_string(stopAt));
        const Outcome alone = Run(false, true, Op::kNone, 0, stopAt);
        EXPECT_NE(alone.status, PatchStatus::kDone);
        ExpectSame(Run(true, true, Op::kNone, 0, stopAt), alone);
        EXPECT_TRUE(alone.package == original_[true]) << "not the original";
        EXPECT_FALSE(alone.tempLeft);
    }
}

TEST_F(PatchOverlapTest, AnObserverThatStopsAtASubtitleKeyHasSeenTheSameEvents) {
    // The movie's keys are held with their texts while its writes go out on the other thread:
    // the first key, one in the middle of a later window, the last.
    for (const std::uint32_t stopAtKey : {0u, 31u, 59u}) {
        SCOPED_TRACE("stopped at key " + std::to_string(stopAtKey));
        const Outcome alone = Run(false, true, Op::kNone, 0, ~0u, stopAtKey);
        EXPECT_NE(alone.status, PatchStatus::kDone);
        ExpectSame(Run(true, true, Op::kNone, 0, ~0u, stopAtKey), alone);
        EXPECT_TRUE(alone.package == original_[true]) << "not the original";
    }
}

}  // namespace
