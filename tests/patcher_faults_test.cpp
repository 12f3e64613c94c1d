// Fault injection through the platform layer: every file operation of the patch call fails in
// turn (the Nth call of its kind, for every N), and each time the package must be either
// byte-identical to before or the complete rebuilt package, with the call's other files kept
// as the outcome requires.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"
#include "support/package_builder.h"
#include "support/test_files.h"

namespace {

using namespace rpkgtest;
namespace pf = rpkgpatch::platform;
using rpkgpatch::PackageVariant;
using rpkgpatch::PatchStatus;

enum class Op { kCreate, kRead, kWrite, kSeek, kFlush, kClose, kMove, kDelete, kSize, kCopy };

struct Injector {
    Op op;
    int failAt;  // the 1-based call of that kind that fails
    int calls;
    bool fired;
};
Injector injector;

bool Hit(Op op) {
    if (injector.op != op) return false;
    if (++injector.calls != injector.failAt) return false;
    injector.fired = true;
    pf::SetLastError(pf::ERROR_DISK_FULL);
    return true;
}

const pf::SystemCalls& Native() {
    return pf::NativeSystemCalls();
}

pf::HANDLE RPKG_WINAPI FaultyCreate(pf::LPCSTR a, pf::DWORD b, pf::DWORD c,
                                    pf::LPSECURITY_ATTRIBUTES d, pf::DWORD e, pf::DWORD f,
                                    pf::HANDLE g) {
    if (Hit(Op::kCreate)) return pf::INVALID_HANDLE_VALUE;
    return Native().createFile(a, b, c, d, e, f, g);
}
pf::BOOL RPKG_WINAPI FaultyRead(pf::HANDLE h, void* b, pf::DWORD n, pf::DWORD* got,
                                pf::LPOVERLAPPED o) {
    if (Hit(Op::kRead)) {
        if (got != nullptr) *got = 0;
        return pf::FALSE;
    }
    return Native().readFile(h, b, n, got, o);
}
pf::BOOL RPKG_WINAPI FaultyWrite(pf::HANDLE h, const void* b, pf::DWORD n, pf::DWORD* put,
                                 pf::LPOVERLAPPED o) {
    if (Hit(Op::kWrite)) {
        // A full disk: half of the bytes go out, then the call fails.
        return Native().writeFile(h, b, n / 2, put, o) && pf::FALSE;
    }
    return Native().writeFile(h, b, n, put, o);
}
pf::BOOL RPKG_WINAPI FaultySeek(pf::HANDLE h, pf::LARGE_INTEGER d, pf::LARGE_INTEGER* p,
                                pf::DWORD m) {
    if (Hit(Op::kSeek)) return pf::FALSE;
    return Native().setFilePointerEx(h, d, p, m);
}
pf::BOOL RPKG_WINAPI FaultyFlush(pf::HANDLE h) {
    if (Hit(Op::kFlush)) return pf::FALSE;
    return Native().flushFileBuffers(h);
}
pf::BOOL RPKG_WINAPI FaultyClose(pf::HANDLE h) {
    const pf::BOOL ok = Native().closeHandle(h);  // the handle goes either way
    return Hit(Op::kClose) ? pf::FALSE : ok;
}
pf::BOOL RPKG_WINAPI FaultyMove(pf::LPCSTR a, pf::LPCSTR b, pf::DWORD f) {
    if (Hit(Op::kMove)) return pf::FALSE;
    return Native().moveFileEx(a, b, f);
}
pf::BOOL RPKG_WINAPI FaultyDelete(pf::LPCSTR a) {
    if (Hit(Op::kDelete)) return pf::FALSE;
    return Native().deleteFile(a);
}
pf::DWORD RPKG_WINAPI FaultySize(pf::HANDLE h, pf::DWORD* high) {
    if (Hit(Op::kSize)) return pf::INVALID_FILE_SIZE;
    return Native().getFileSize(h, high);
}

pf::BOOL RPKG_WINAPI FaultyCopy(pf::HANDLE a, std::uint64_t b, pf::HANDLE c, std::uint64_t d,
                                std::uint64_t n, std::uint64_t* copied) {
    if (Hit(Op::kCopy)) {
        // A full disk: part of the range goes over, then the copy fails.
        Native().copyFileRange(a, b, c, d, n / 2, copied);
        pf::SetLastError(pf::ERROR_DISK_FULL);
        return pf::FALSE;
    }
    return Native().copyFileRange(a, b, c, d, n, copied);
}

class PatcherFaultTest : public ::testing::TestWithParam<Op> {
  protected:
    void SetUp() override {
        pf::SystemCalls& calls = pf::ActiveSystemCalls();
        calls.createFile = FaultyCreate;
        calls.readFile = FaultyRead;
        calls.writeFile = FaultyWrite;
        calls.setFilePointerEx = FaultySeek;
        calls.flushFileBuffers = FaultyFlush;
        calls.closeHandle = FaultyClose;
        calls.moveFileEx = FaultyMove;
        calls.deleteFile = FaultyDelete;
        calls.getFileSize = FaultySize;
        // Reads and writes are also failed on the buffered path that large entries take where
        // no in-kernel copy is to be had.
        const bool buffered = GetParam() == Op::kRead || GetParam() == Op::kWrite;
        calls.copyFileRange = buffered ? nullptr : FaultyCopy;
    }
    void TearDown() override { pf::ResetSystemCalls(); }
};

TEST_P(PatcherFaultTest, PackageIsNeverLost) {
    // Entries of several kinds: copied, replaced, empty, a large one that goes through in
    // pieces, and a movie.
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
                  5}};
    const std::map<std::uint64_t, std::string> replacements = {{2, "replaced"}};
    const std::string original = BuildPackage(p);
    const std::string rebuilt = ExpectedRebuild(p, replacements);
    // A replacement file that cannot be opened or sized is not used.
    const std::string rebuiltWithoutReplacement = ExpectedRebuild(p);

    int outcomesReplaced = 0, outcomesKept = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        TempDir dir;
        const std::string pkg = dir / "p", folder = dir / "f", temp = dir / "t", dict = dir / "d";
        WriteBytes(pkg, original);
        MakeDir(folder);
        WriteBytes(folder + "/" + ReplacementName(2), "replaced");
        WriteBytes(dict, "no records");

        injector = Injector{GetParam(), n, 0, false};
        rpkgpatch::PatchRequest req{p.variant, pkg.c_str(), folder.c_str(), temp.c_str(),
                                    dict.c_str()};
        const rpkgpatch::PatchResult r = rpkgpatch::PatchPackage(req, nullptr);
        const bool fired = injector.fired;
        injector.op = static_cast<Op>(-1);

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
            EXPECT_TRUE(Exists(dict));
            EXPECT_EQ(ReadBytes(folder + "/" + ReplacementName(2)), "replaced");
        }
        if (!fired) break;
        ASSERT_LT(n, 10000);
    }
    EXPECT_GE(outcomesReplaced, 1);  // the run after the last call of that kind
    if (GetParam() != Op::kDelete && GetParam() != Op::kClose) {
        EXPECT_GE(outcomesKept, 1);
    }
}

std::string OpName(const ::testing::TestParamInfo<Op>& info) {
    static const char* const kNames[] = {"Open",  "Read",   "Write",  "Seek", "Flush",
                                         "Close", "Rename", "Delete", "Size", "Copy"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, PatcherFaultTest,
                         ::testing::Values(Op::kCreate, Op::kRead, Op::kWrite, Op::kSeek,
                                           Op::kFlush, Op::kClose, Op::kMove, Op::kDelete,
                                           Op::kSize, Op::kCopy),
                         OpName);

}  // namespace
