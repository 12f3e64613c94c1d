// The rebuilt output: the bytes it is asked for reach the file in order, whether written at
// once or on the writer's thread, gathered, written from the caller's buffer or copied inside
// the kernel; a failing system call stops the call with the same message either way; and the
// observer hears each event on the calling thread, only once the writes asked before it went
// out, and never one queued behind a write that failed.
#include "package/rebuilt_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "package/call_stopped.h"
#include "package/package_input.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace faults = rpkgtest::faults;
namespace pf = rpkgpatch::platform;
using faults::Op;
using rpkgpatch::CallStopped;
using rpkgpatch::PackageInput;
using rpkgpatch::RebuiltOutput;

constexpr std::uint32_t kPage = 4096;

// What one step of a script asks of the output.
enum class Do {
    kWriteAt,     // n bytes at `at`, written at once
    kAppend,      // n bytes appended, gathered when small
    kUnbuffered,  // n bytes appended with a write of their own
    kCopy,        // n bytes of the source from `at`, inside the kernel or through a buffer
    kEntryDone,   // an event: index `at`
    kKey,         // an event with a key text: index `at`
};
struct Step {
    Do what;
    std::uint64_t at;
    std::uint32_t n;
};

// The bytes the system's write and copy calls have put out so far, over the fault injection.
std::atomic<std::uint64_t> bytesOut{0};
pf::BOOL RPKG_WINAPI CountedWrite(pf::HANDLE h, const void* b, pf::DWORD n, pf::DWORD* put,
                                  pf::LPOVERLAPPED o) {
    const pf::BOOL ok = faults::FaultyWrite(h, b, n, put, o);
    if (ok && put != nullptr) bytesOut += *put;
    return ok;
}
pf::BOOL RPKG_WINAPI CountedCopy(pf::HANDLE a, std::uint64_t b, pf::HANDLE c, std::uint64_t d,
                                 std::uint64_t n, std::uint64_t* copied) {
    const pf::BOOL ok = faults::FaultyCopy(a, b, c, d, n, copied);
    if (ok && copied != nullptr) bytesOut += *copied;
    return ok;
}

// Set on the thread that runs the scripts; the writer's thread has a copy of its own.
thread_local bool onCallingThread = false;

// Every event as a line, with how many bytes had gone out when it came and whether it came on
// the thread that made the output.
struct Recorder : rpkgpatch::PatchObserver {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> bytesOutAt;
    bool onOtherThread = false;

    void Heard(std::string line) {
        if (!onCallingThread) onOtherThread = true;
        bytesOutAt.push_back(bytesOut.load());
        lines.push_back(std::move(line));
    }
    void OnEntryDone(std::uint32_t index, std::uint64_t bytes) override {
        Heard("done " + std::to_string(index) + " " + std::to_string(bytes));
    }
    void OnSubtitleKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                       std::uint32_t record) override {
        Heard("key " + std::to_string(index) + " " + std::to_string(chunkOffset) + " " + key + " " +
              std::to_string(record));
    }
};

// The source the copies come from: a byte pattern that differs from page to page.
std::string SourceBytes() {
    std::string s(12 * kPage, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / kPage);
    return s;
}

std::string KeyText(std::uint64_t index) {
    return "base=" + std::to_string(index) + "h,key text of event " + std::to_string(index);
}

// What one script left: the file's bytes, the events heard, where the call stopped.
struct Outcome {
    std::string bytes;
    std::vector<std::string> events;
    std::vector<std::uint64_t> bytesOutAt;
    // The bytes that must have gone out when each event came: those of the writes before it.
    std::vector<std::uint64_t> writtenBefore;
    bool stopped = false;
    std::string message;
    bool onOtherThread = false;
    bool fired = false;
    std::vector<bool> inKernel;  // what each copy step was answered
};

class RebuiltOutputTest : public ::testing::Test {
  protected:
    void TearDown() override { faults::Uninstall(); }

    // Runs the script as the entry loop would, with the writer's thread or without, the
    // platform's in-kernel copy or none, and the Nth call of kind op failing.
    Outcome Run(const std::vector<Step>& script, bool thread, bool inKernel, Op op = Op::kNone,
                unsigned failAt = 0) {
        TempDir dir;
        const std::string source = dir / "source", temp = dir / "temp";
        WriteBytes(source, source_);
        faults::Install(inKernel);
        pf::SystemCalls& calls = pf::ActiveSystemCalls();
        calls.writeFile = CountedWrite;
        if (calls.copyFileRange != nullptr) calls.copyFileRange = CountedCopy;
        if (!thread) calls.startThread = nullptr;
        bytesOut = 0;
        onCallingThread = true;
        Recorder recorder;
        Outcome o;
        std::deque<std::string> held;  // the bytes of unbuffered writes stay until the end
        {
            PackageInput input(source.c_str());
            RebuiltOutput out(temp.c_str(), false, recorder);
            faults::Arm(op, failAt);
            std::uint64_t asked = 0;  // bytes asked for with writes, not gathered
            try {
                out.Create();
                out.BeginOverlap();
                try {
                    for (const Step& s : script) {
                        asked = Perform(s, input, out, held, asked, o);
                    }
                    out.EndOverlap();
                } catch (...) {
                    out.SettleAfterStop();
                    throw;
                }
                out.Finish();
                o.bytes = ReadBytes(temp);
            } catch (const CallStopped& stop) {
                o.stopped = true;
                o.message = stop.message;
                for (std::size_t at; (at = o.message.find(dir.path())) != std::string::npos;) {
                    o.message.replace(at, dir.path().size(), "DIR");
                }
            }
            o.fired = faults::Disarm();
        }
        o.events = recorder.lines;
        o.bytesOutAt = recorder.bytesOutAt;
        o.onOtherThread = recorder.onOtherThread;
        faults::Uninstall();
        return o;
    }

    // One step; returns the bytes asked for with writes so far.
    std::uint64_t Perform(const Step& s, PackageInput& input, RebuiltOutput& out,
                          std::deque<std::string>& held, std::uint64_t asked, Outcome& o) {
        auto bytes = [&](std::uint64_t seed, std::uint32_t n) {
            std::string b(n, '\0');
            for (std::uint32_t i = 0; i < n; ++i) b[i] = static_cast<char>(seed * 31 + i);
            return b;
        };
        auto data = [](const std::string& b) {
            return reinterpret_cast<const std::uint8_t*>(b.data());
        };
        switch (s.what) {
            case Do::kWriteAt: {
                const std::string b = bytes(s.at, s.n);
                out.WriteAt(s.at, data(b), s.n);
                return out.Size();
            }
            case Do::kAppend: {
                const std::string b = bytes(out.Size(), s.n);
                out.Append(data(b), s.n);
                return asked;
            }
            case Do::kUnbuffered:
                held.push_back(bytes(out.Size(), s.n));
                out.AppendUnbuffered(data(held.back()), s.n);
                return out.Size();
            case Do::kCopy: {
                const bool copied = out.AppendInKernel(input, s.at, s.n);
                o.inKernel.push_back(copied);
                if (!copied) {
                    held.emplace_back(s.n, '\0');
                    input.ReadExact(s.at, reinterpret_cast<std::uint8_t*>(&held.back()[0]), s.n);
                    out.AppendUnbuffered(data(held.back()), s.n);
                }
                return out.Size();
            }
            case Do::kEntryDone:
                o.writtenBefore.push_back(asked);
                out.TellEntryDone(static_cast<std::uint32_t>(s.at), out.Size());
                return asked;
            case Do::kKey: {
                o.writtenBefore.push_back(asked);
                const std::string key = KeyText(s.at);
                out.TellSubtitleKey(static_cast<std::uint32_t>(s.at), s.n, key.c_str(), 7);
                return asked;
            }
        }
        return asked;
    }

    // What the script must leave in the file: each step's bytes at their place.
    std::string Expected(const std::vector<Step>& script) const {
        std::string file;
        auto put = [&](std::uint64_t at, const std::string& b) {
            if (file.size() < at + b.size()) file.resize(at + b.size());
            file.replace(at, b.size(), b);
        };
        for (const Step& s : script) {
            std::string b;
            switch (s.what) {
                case Do::kWriteAt:
                case Do::kAppend:
                case Do::kUnbuffered:
                    for (std::uint32_t i = 0; i < s.n; ++i) {
                        b.push_back(static_cast<char>(
                            (s.what == Do::kWriteAt ? s.at : file.size()) * 31 + i));
                    }
                    put(s.what == Do::kWriteAt ? s.at : file.size(), b);
                    break;
                case Do::kCopy:
                    put(file.size(), source_.substr(s.at, s.n));
                    break;
                case Do::kEntryDone:
                case Do::kKey:
                    break;
            }
        }
        return file;
    }

    const std::string source_ = SourceBytes();
};

// A header written at its place, small appends gathered, large ones written from the
// caller's bytes, copies that line up with the file's pages and copies shifted within them,
// and events between them all.
const std::vector<Step> kMixedScript = {
    {Do::kWriteAt, 0, 100},
    {Do::kAppend, 0, 4000 - 100},
    {Do::kEntryDone, 0, 0},
    {Do::kAppend, 0, 96},
    {Do::kCopy, kPage, 3 * kPage},
    {Do::kEntryDone, 1, 0},
    {Do::kCopy, 5 * kPage, 2 * kPage},
    {Do::kKey, 2, 64},
    {Do::kUnbuffered, 0, 70000},
    {Do::kKey, 2, 128},
    {Do::kAppend, 0, 200000},
    {Do::kEntryDone, 2, 0},
    {Do::kCopy, 7 * kPage + 5, 3 * kPage},
    {Do::kEntryDone, 3, 0},
    {Do::kAppend, 0, 10},
    {Do::kCopy, 1, 100},
    {Do::kEntryDone, 4, 0},
    {Do::kWriteAt, 50, 20},
};

TEST_F(RebuiltOutputTest, WritesEveryByteInOrderEveryWay) {
    const std::string expected = Expected(kMixedScript);
    std::vector<std::string> alone;
    for (const bool thread : {false, true}) {
        for (const bool inKernel : {false, true}) {
            SCOPED_TRACE(std::string(thread ? "writer's thread" : "calling thread") +
                         (inKernel ? ", in-kernel copies" : ", buffered copies"));
            const Outcome o = Run(kMixedScript, thread, inKernel);
            ASSERT_FALSE(o.stopped) << o.message;
            EXPECT_TRUE(o.bytes == expected) << "the file differs";
            if (alone.empty()) alone = o.events;
            EXPECT_EQ(o.events, alone);
            EXPECT_FALSE(o.onOtherThread);
        }
    }
}

TEST_F(RebuiltOutputTest, CopiesInsideTheKernelOnlyRunsThatLineUpWithThePages) {
    // The second and fourth copies lie at another place within a page in the file than in the
    // source, the last one too: they go through a buffer even where the kernel could copy.
    for (const bool thread : {false, true}) {
        for (const bool inKernel : {false, true}) {
            const Outcome o = Run(kMixedScript, thread, inKernel);
            ASSERT_EQ(o.inKernel.size(), 4u);
            EXPECT_FALSE(o.inKernel[2]);
            EXPECT_FALSE(o.inKernel[3]);
            if (!inKernel) {
                EXPECT_FALSE(o.inKernel[0]);
                EXPECT_FALSE(o.inKernel[1]);
            }
        }
    }
}

TEST_F(RebuiltOutputTest, ADryRunCountsWithoutAFile) {
    TempDir dir;
    const std::string source = dir / "source", temp = dir / "temp";
    WriteBytes(source, source_);
    Recorder recorder;
    PackageInput input(source.c_str());
    RebuiltOutput out(temp.c_str(), true, recorder);
    out.Create();
    out.BeginOverlap();
    const std::string b(300000, 'x');
    out.Append(reinterpret_cast<const std::uint8_t*>(b.data()), 1000);
    EXPECT_EQ(out.AppendUnbuffered(reinterpret_cast<const std::uint8_t*>(b.data()), 300000), 0u);
    EXPECT_TRUE(out.AppendInKernel(input, 3, 5000));
    out.TellEntryDone(0, out.Size());
    out.EndOverlap();
    out.Finish();
    EXPECT_EQ(out.Size(), 306000u);
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"done 0 306000"});
}

TEST_F(RebuiltOutputTest, EveryEventComesOnceTheWritesBeforeItWentOut) {
    for (const bool inKernel : {false, true}) {
        const Outcome o = Run(kMixedScript, true, inKernel);
        ASSERT_EQ(o.bytesOutAt.size(), o.writtenBefore.size());
        for (std::size_t k = 0; k < o.bytesOutAt.size(); ++k) {
            EXPECT_GE(o.bytesOutAt[k], o.writtenBefore[k]) << "event " << k << ": " << o.events[k];
        }
    }
}

TEST_F(RebuiltOutputTest, ManyEventsBehindTheWritesKeepTheirOrderAndKeyTexts) {
    // More events than the queue has room for at once, most of them with a key text, between
    // writes of their own.
    std::vector<Step> script;
    std::vector<std::string> expected;
    for (std::uint32_t k = 0; k < 20000; ++k) {
        if (k % 50 == 0) script.push_back({Do::kUnbuffered, 0, 65536});
        if (k % 5 == 0) {
            script.push_back({Do::kEntryDone, k, 0});
            expected.push_back("done " + std::to_string(k) + " ");
        } else {
            script.push_back({Do::kKey, k, k * 3});
            expected.push_back("key " + std::to_string(k) + " " + std::to_string(k * 3) + " " +
                               KeyText(k) + " 7");
        }
    }
    const Outcome o = Run(script, true, true);
    ASSERT_FALSE(o.stopped) << o.message;
    EXPECT_TRUE(o.bytes == Expected(script));
    ASSERT_EQ(o.events.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // The size an entry-done event carries depends on the step, not the thread.
        ASSERT_EQ(o.events[k].compare(0, expected[k].size(), expected[k]), 0)
            << "event " << k << ": " << o.events[k];
    }
    EXPECT_FALSE(o.onOtherThread);
}

// A failing system call: each call of the kind that the script makes fails in turn. With the
// writer's thread the call stops with the message it stops with without one, having told the
// observer the same events.
struct FaultCase {
    const char* name;
    Op op;
    bool inKernel;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuiltOutputFaultTest : public RebuiltOutputTest,
                               public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RebuiltOutputFaultTest, StopsWhereTheCallFailsWithTheEventsBeforeIt) {
    const FaultCase c = GetParam();
    bool reached = true;
    for (unsigned n = 1; reached && n < 200; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        const Outcome alone = Run(kMixedScript, false, c.inKernel, c.op, n);
        const Outcome threaded = Run(kMixedScript, true, c.inKernel, c.op, n);
        reached = alone.fired;
        EXPECT_EQ(threaded.fired, alone.fired);
        EXPECT_EQ(threaded.stopped, alone.stopped);
        EXPECT_EQ(threaded.message, alone.message);
        EXPECT_EQ(threaded.events, alone.events);
        if (alone.fired) {
            EXPECT_TRUE(alone.stopped);
            EXPECT_NE(alone.message.find("cannot write the temporary file DIR/temp"),
                      std::string::npos)
                << alone.message;
        }
    }
    EXPECT_FALSE(reached) << "the script makes more calls than were tried";
}

INSTANTIATE_TEST_SUITE_P(EveryCall, RebuiltOutputFaultTest,
                         ::testing::Values(FaultCase{"Write", Op::kWrite, false},
                                           FaultCase{"WriteBeside", Op::kWrite, true},
                                           FaultCase{"Seek", Op::kSeek, false},
                                           FaultCase{"Copy", Op::kCopy, true},
                                           FaultCase{"Flush", Op::kFlush, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
