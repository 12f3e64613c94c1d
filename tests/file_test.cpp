// The readable and the writable file: what they read and write, where the bytes land, the system
// calls each operation makes (the patch call's order of calls rests on them), and the errors
// they report.
#include "rpkgpatch/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpkgpatch/platform.h"
#include "support/test_files.h"

namespace {

namespace pf = rpkgpatch::platform;
using rpkgpatch::ReadableFile;
using rpkgpatch::WritableFile;
using rpkgtest::Exists;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// ---- Call recording: the calls made through the platform's table, by name, in order. A read
// can be made to deliver at most a few bytes, and a write to come short or fail.

std::vector<std::string> calls;
// The three settings are globals because the functions in the platform's table are plain functions
// without an object to hold them. SetUp puts them back to 0 before each test.
pf::DWORD readLimit = 0;     // 0: reads deliver what the platform gives
pf::DWORD writeLimit = 0;    // 0: writes move everything; else they report success with this many
pf::DWORD writeFailure = 0;  // not 0: writes fail with this error

// Like the other Log functions it notes the call and hands it on to the native table. Going
// through the active table instead would call this very function again without end.
pf::HANDLE RPKG_WINAPI LogCreate(pf::LPCSTR p, pf::DWORD a, pf::DWORD s,
                                 pf::LPSECURITY_ATTRIBUTES sa, pf::DWORD d, pf::DWORD f,
                                 pf::HANDLE t) {
    calls.push_back("CreateFileA");
    return pf::NativeSystemCalls().createFile(p, a, s, sa, d, f, t);
}
pf::BOOL RPKG_WINAPI LogRead(pf::HANDLE h, void* b, pf::DWORD n, pf::DWORD* done,
                             pf::LPOVERLAPPED o) {
    calls.push_back("ReadFile");
    // With a limit of 3, a request for 10 bytes asks the platform for 3 and a request for 1 still
    // asks for 1. The caller sees a successful read that brought fewer bytes than it wanted, as a
    // system may deliver at any time.
    return pf::NativeSystemCalls().readFile(h, b, readLimit != 0 && n > readLimit ? readLimit : n,
                                            done, o);
}
pf::BOOL RPKG_WINAPI LogWrite(pf::HANDLE h, const void* b, pf::DWORD n, pf::DWORD* done,
                              pf::LPOVERLAPPED o) {
    calls.push_back("WriteFile");
    // A set failure wins over a write limit and the platform is not called, so nothing reaches the
    // disk. The count is set to 0 and the error stored, as the caller would find them after a real
    // failure.
    if (writeFailure != 0) {
        if (done != nullptr) *done = 0;
        pf::SetLastError(writeFailure);
        return pf::FALSE;
    }
    // A limited write does put its first bytes into the file and reports success; the count in
    // done is the one sign that the rest is missing.
    return pf::NativeSystemCalls().writeFile(
        h, b, writeLimit != 0 && n > writeLimit ? writeLimit : n, done, o);
}
pf::DWORD RPKG_WINAPI LogSize(pf::HANDLE h, pf::DWORD* high) {
    calls.push_back("GetFileSize");
    return pf::NativeSystemCalls().getFileSize(h, high);
}
// Tests count these entries to see whether the file object trusted its own idea of where the
// handle stands or positioned it anew.
pf::BOOL RPKG_WINAPI LogSeek(pf::HANDLE h, pf::LARGE_INTEGER d, pf::LARGE_INTEGER* to,
                             pf::DWORD m) {
    calls.push_back("SetFilePointerEx");
    return pf::NativeSystemCalls().setFilePointerEx(h, d, to, m);
}
pf::BOOL RPKG_WINAPI LogClose(pf::HANDLE h) {
    calls.push_back("CloseHandle");
    return pf::NativeSystemCalls().closeHandle(h);
}
pf::BOOL RPKG_WINAPI LogFlush(pf::HANDLE h) {
    calls.push_back("FlushFileBuffers");
    return pf::NativeSystemCalls().flushFileBuffers(h);
}
pf::BOOL RPKG_WINAPI LogDelete(pf::LPCSTR p) {
    calls.push_back("DeleteFileA");
    return pf::NativeSystemCalls().deleteFile(p);
}
// The name recorded depends on the flags, so a test that compares the list of calls also checks
// that the rename replaces its target and is written through.
pf::BOOL RPKG_WINAPI LogMove(pf::LPCSTR from, pf::LPCSTR to, pf::DWORD flags) {
    calls.push_back(flags == (pf::MOVEFILE_REPLACE_EXISTING | pf::MOVEFILE_WRITE_THROUGH)
                        ? "MoveFileExA"
                        : "MoveFileExA with other flags");
    return pf::NativeSystemCalls().moveFileEx(from, to, flags);
}

// Each test runs with the recording functions in the platform's table and a temporary folder of
// its own.
class FileTest : public ::testing::Test {
  protected:
    // Every entry the tests look for in the list is replaced here. The copyFileRange entry stays
    // as the platform set it, and its calls leave no trace in the list.
    void SetUp() override {
        pf::SystemCalls& active = pf::ActiveSystemCalls();
        active.createFile = LogCreate;
        active.readFile = LogRead;
        active.writeFile = LogWrite;
        active.getFileSize = LogSize;
        active.setFilePointerEx = LogSeek;
        active.closeHandle = LogClose;
        active.flushFileBuffers = LogFlush;
        active.deleteFile = LogDelete;
        active.moveFileEx = LogMove;
        calls.clear();
        readLimit = writeLimit = writeFailure = 0;
    }
    // This also undoes what a test put into the table itself, such as a failing read or a null
    // copy function. Files that are locals of a test body are gone by now, so their closing calls
    // still went through the recording functions.
    void TearDown() override { pf::ResetSystemCalls(); }

    TempDir dir;
};

using Calls = std::vector<std::string>;

// ---- Reading ----

TEST_F(FileTest, ReadsTakeWhatTheFileHoldsAtTheirOffset) {
    const std::string path = dir / "data";
    WriteBytes(path, "0123456789");
    // Seven bytes from offset 3 end exactly at the end and count as complete; four from offset 8
    // bring two; at 10 and 25 there is nothing left. Asking for no bytes at all is a complete
    // read.
    struct Case {
        std::uint64_t offset;
        std::uint32_t n;
        const char* expected;  // what comes, fewer bytes than asked only at the end
    } cases[] = {
        {0, 4, "0123"}, {3, 7, "3456789"}, {8, 4, "89"}, {10, 4, ""}, {25, 4, ""}, {5, 0, ""},
    };
    ReadableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::FILE_SHARE_READ));
    std::uint64_t size = 0;
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, 10u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.n));
        const std::string expected = c.expected;
        std::string some(c.n, '?'), full(c.n, '?'), at(c.n, '?');
        // The counts start at a value no case expects, so a read that leaves its count unset is
        // noticed.
        std::uint32_t gotSome = 99, gotFull = 99, gotAt = 99;
        // Reading at or past the end is no failure for ReadSome: it succeeds and reports 0 bytes.
        EXPECT_TRUE(file.ReadSome(c.offset, &some[0], c.n, gotSome));
        EXPECT_EQ(some.substr(0, gotSome), expected);
        // A positional read at or past the end fails on Windows; the layer reports no bytes.
        EXPECT_TRUE(file.ReadAt(c.offset, &at[0], c.n, gotAt)) << file.Error();
        EXPECT_EQ(at.substr(0, gotAt), expected);
        // ReadFull alone insists on the whole range. It returns false when the file ends first,
        // but still reports and delivers the bytes that were there.
        EXPECT_EQ(file.ReadFull(c.offset, &full[0], c.n, gotFull), expected.size() == c.n);
        EXPECT_EQ(full.substr(0, gotFull), expected);
        if (expected.size() != c.n) {
            // This separates a range that runs past the end from a read the system refused.
            EXPECT_TRUE(file.CameShort());
        }
    }
}

TEST_F(FileTest, ShortReadsAreTakenAsTheyComeOrRepeated) {
    // A system read that brings fewer bytes than asked, before the end of the file: ReadSome
    // hands them over as they are, ReadFull reads on where they ended.
    const std::string path = dir / "data";
    WriteBytes(path, "0123456789");
    readLimit = 3;
    ReadableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::FILE_SHARE_READ));
    char buffer[10] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(file.ReadSome(0, buffer, 10, got));
    EXPECT_EQ(got, 3u);
    calls.clear();
    // The handle stands at 3 after the read above, so going back to 0 takes a positioning. The ten
    // bytes then arrive as 3, 3, 3 and 1, which makes four reads.
    ASSERT_TRUE(file.ReadFull(0, buffer, 10, got));
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    // One positioning back to the start, then the reads follow one another without any.
    EXPECT_EQ(calls, (Calls{"SetFilePointerEx", "ReadFile", "ReadFile", "ReadFile", "ReadFile"}));
}

TEST_F(FileTest, OnlyAReadElsewhereThanTheLastOneEndedPositions) {
    const std::string path = dir / "data";
    WriteBytes(path, "0123456789");
    ReadableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::FILE_SHARE_READ));
    char buffer[4];
    std::uint32_t got = 0;
    ASSERT_TRUE(file.ReadSome(0, buffer, 4, got));  // a fresh handle stands at 0
    ASSERT_TRUE(file.ReadSome(4, buffer, 4, got));
    // The read before began at 4, where the first had ended, and needed no positioning. It ended
    // at 8, so this one at 2 does.
    ASSERT_TRUE(file.ReadSome(2, buffer, 2, got));
    EXPECT_EQ(std::string(buffer, 2), "23");
    EXPECT_EQ(calls,
              (Calls{"CreateFileA", "ReadFile", "ReadFile", "SetFilePointerEx", "ReadFile"}));
}

TEST_F(FileTest, APositionalReadNeverPositionsAndUnsettlesTheNextReadSome) {
    // Each ReadAt is one read wherever the handle stands; since the systems leave the handle in
    // different places after it, the ReadSome that follows positions it again.
    const std::string path = dir / "data";
    WriteBytes(path, "0123456789");
    ReadableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::FILE_SHARE_READ));
    char buffer[4];
    std::uint32_t got = 0;
    ASSERT_TRUE(file.ReadSome(0, buffer, 4, got));
    ASSERT_TRUE(file.ReadAt(7, buffer, 2, got));
    EXPECT_EQ(std::string(buffer, got), "78");
    ASSERT_TRUE(file.ReadAt(1, buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "123");
    // Both the earlier ReadSome and the last ReadAt ended at offset 4, exactly where this read
    // starts. It must position all the same, because after a ReadAt the place of the handle counts
    // as unknown.
    ASSERT_TRUE(file.ReadSome(4, buffer, 4, got));
    EXPECT_EQ(std::string(buffer, got), "4567");
    EXPECT_EQ(calls, (Calls{"CreateFileA", "ReadFile", "ReadFile", "ReadFile", "SetFilePointerEx",
                            "ReadFile"}));
}

// Reader and writer are tried on the same paths and must leave the object closed with the system's
// error kept in it.
TEST_F(FileTest, FailedOpensReportTheSystemError) {
    const std::string file = dir / "file";
    WriteBytes(file, "x");
    struct Case {
        const char* what;
        std::string path;
        pf::DWORD error, otherError;  // either is right: the systems differ
    } cases[] = {
        {"missing", dir / "missing", pf::ERROR_FILE_NOT_FOUND, pf::ERROR_FILE_NOT_FOUND},
        {"in a missing folder", dir / "none/file", pf::ERROR_FILE_NOT_FOUND,
         pf::ERROR_PATH_NOT_FOUND},
        {"a folder", dir.path(), pf::ERROR_ACCESS_DENIED, pf::ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadableFile reader;
        EXPECT_FALSE(reader.Open(c.path.c_str(), pf::FILE_SHARE_READ));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_TRUE(reader.Error() == c.error || reader.Error() == c.otherError) << reader.Error();
        WritableFile writer;
        // OPEN_EXISTING matters here: a disposition that creates files would make the missing path
        // succeed.
        EXPECT_FALSE(writer.Open(c.path.c_str(), pf::OPEN_EXISTING, pf::FILE_SHARE_WRITE));
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_TRUE(writer.Error() == c.error || writer.Error() == c.otherError) << writer.Error();
    }
    WritableFile fresh;
    // CREATE_NEW must refuse a file that is already there, and the check of its contents below
    // shows that the refused open did not empty it.
    EXPECT_FALSE(fresh.Open(file.c_str(), pf::CREATE_NEW, 0));
    EXPECT_TRUE(fresh.Error() == pf::ERROR_ALREADY_EXISTS || fresh.Error() == pf::ERROR_FILE_EXISTS)
        << fresh.Error();
    EXPECT_EQ(ReadBytes(file), "x");
}

// A read that fails with a device error and moves nothing.
pf::BOOL RPKG_WINAPI FailingRead(pf::HANDLE, void*, pf::DWORD, pf::DWORD* done, pf::LPOVERLAPPED) {
    *done = 0;
    // The error is set last, directly before the return, so that it is what the file object picks
    // up. This function adds nothing to the list of calls.
    pf::SetLastError(pf::ERROR_READ_FAULT);
    return pf::FALSE;
}

TEST_F(FileTest, AFailedReadMakesTheNextOnePositionAgain) {
    const std::string path = dir / "data";
    WriteBytes(path, "0123456789");
    ReadableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::FILE_SHARE_READ));
    // Replaced after the open, so the file object must look up the table at the time of each read
    // for this to take effect.
    pf::ActiveSystemCalls().readFile = FailingRead;
    char buffer[4];
    // A value other than 0 shows that a failed read resets the count.
    std::uint32_t got = 7;
    EXPECT_FALSE(file.ReadSome(0, buffer, 4, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file.Error(), pf::ERROR_READ_FAULT);
    // A system error must not look like the end of the file; callers tell the two apart by this.
    EXPECT_FALSE(file.CameShort());
    pf::ActiveSystemCalls().readFile = LogRead;
    calls.clear();
    // The handle has not moved and the offset is 0 as before, yet the read positions first: after
    // a failure the file object no longer relies on where it believes the handle to be.
    ASSERT_TRUE(file.ReadSome(0, buffer, 4, got));
    EXPECT_EQ(std::string(buffer, got), "0123");
    EXPECT_EQ(calls, (Calls{"SetFilePointerEx", "ReadFile"}));
    // A failed positional read reports the system's error the same way.
    pf::ActiveSystemCalls().readFile = FailingRead;
    got = 7;
    EXPECT_FALSE(file.ReadAt(2, buffer, 4, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file.Error(), pf::ERROR_READ_FAULT);
    EXPECT_FALSE(file.CameShort());
}

// ---- Writing ----

TEST_F(FileTest, WritesLandAtTheirOffsetsAndAppendsBehindTheLastByte) {
    // The offset is signed so that -1 can stand for an append; other values are converted to
    // unsigned before WriteAt gets them.
    struct Step {
        std::int64_t offset;  // -1: append
        const char* bytes;
    };
    // One file's life: what it held before, how it is opened, the writes in order and the bytes it
    // must hold in the end. In the first case two bytes at offset 5 of an empty file leave five
    // zero bytes before them, and the append lands at 7. In the second the write at 1 ends at 2,
    // but the append goes to 3, behind the last byte of the file and not behind the last write.
    struct Case {
        const char* what;
        const char* before;  // nullptr: no file there
        pf::DWORD disposition;
        std::vector<Step> steps;
        std::string after;
    } cases[] = {
        {"past the end of an empty file",
         nullptr,
         pf::CREATE_NEW,
         {{5, "ab"}, {-1, "cd"}},
         std::string(5, '\0') + "abcd"},
        {"over the start, then behind the end",
         "old contents",
         pf::CREATE_ALWAYS,
         {{0, "xyz"}, {1, "Y"}, {-1, "!"}},
         "xYz!"},
        {"appended to what an existing file holds",
         "old",
         pf::OPEN_EXISTING,
         {{-1, "+new"}, {0, "O"}},
         "Old+new"},
        {"into a file created for it",
         nullptr,
         pf::OPEN_ALWAYS,
         {{-1, "one"}, {-1, "two"}, {10, "X"}},
         std::string("onetwo") + std::string(4, '\0') + "X"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a path of its own, so the cases that expect no file there do not find one
        // from an earlier case.
        const std::string path = dir / ("out" + std::to_string(n++));
        if (c.before != nullptr) WriteBytes(path, c.before);
        {
            WritableFile file;
            ASSERT_TRUE(file.Open(path.c_str(), c.disposition, pf::FILE_SHARE_READ));
            for (const Step& s : c.steps) {
                const auto length = static_cast<std::uint32_t>(std::string(s.bytes).size());
                EXPECT_TRUE(s.offset < 0 ? file.Append(s.bytes, length)
                                         : file.WriteAt(static_cast<std::uint64_t>(s.offset),
                                                        s.bytes, length));
            }
            // The size is asked for while the file is still open, so it must include gaps and
            // appends already made: in the last case 6 bytes, a gap of 4 and one more give 11.
            EXPECT_EQ(file.Size(), c.after.size());
            // Closing explicitly lets the test see a failure, and the contents are read back after
            // the handle is gone.
            ASSERT_TRUE(file.Close());
        }
        EXPECT_EQ(ReadBytes(path), c.after);
    }
}

TEST_F(FileTest, ShortAndFailedWritesAreToldApart) {
    // A short write is a success of the system that moved too little, so it has no error code; a
    // failed one has a code and does not count as short.
    struct Case {
        const char* what;
        pf::DWORD limit, failure;
        bool cameShort;
        pf::DWORD error;
    } cases[] = {
        {"short", 2, 0, true, pf::ERROR_SUCCESS},
        {"failed", 0, pf::ERROR_DISK_FULL, false, pf::ERROR_DISK_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.what;
        WritableFile file;
        ASSERT_TRUE(file.Open(path.c_str(), pf::CREATE_ALWAYS, 0));
        // Set after the open and taken back before the second write, so the first write alone is
        // disturbed.
        writeLimit = c.limit;
        writeFailure = c.failure;
        // WriteAt does not go on after a short write the way ReadFull does after a short read.
        // With a limit of 2, repeating would have moved all six bytes in three writes and returned
        // true.
        EXPECT_FALSE(file.WriteAt(0, "abcdef", 6));
        EXPECT_EQ(file.CameShort(), c.cameShort);
        EXPECT_EQ(file.Error(), c.error);
        writeLimit = writeFailure = 0;
        // Where the handle stands is not known any more: the next write positions it.
        calls.clear();
        // Offset 0 is where the first attempt started, but after a short write two bytes have gone
        // out, so writing without positioning could land behind them.
        EXPECT_TRUE(file.WriteAt(0, "XYZ", 3));
        EXPECT_EQ(calls, (Calls{"SetFilePointerEx", "WriteFile"}));
    }
}

TEST_F(FileTest, CommitReplacesAnExistingTarget) {
    const std::string temp = dir / "temp", target = dir / "target";
    // The old contents are longer than the new ones, so any remainder of them would show if the
    // target were overwritten in place instead of replaced.
    WriteBytes(target, "the old target, longer than the new one");
    {
        WritableFile file;
        // The file is opened to be removed when abandoned, so the check after the block can show
        // that a commit ends that arrangement.
        ASSERT_TRUE(file.Open(temp.c_str(), pf::CREATE_NEW, 0, WritableFile::IfAbandoned::kRemove));
        ASSERT_TRUE(file.Append("new", 3));
        calls.clear();
        ASSERT_TRUE(file.Commit(target.c_str()));
        // After a commit the object holds no handle, and its destructor at the end of the block
        // has neither a close nor a removal left to do.
        EXPECT_FALSE(file.IsOpen());
        // Synced before it is closed, closed before it is renamed.
        EXPECT_EQ(calls, (Calls{"FlushFileBuffers", "CloseHandle", "MoveFileExA"}));
        calls.clear();
    }
    EXPECT_EQ(calls, Calls{});  // a committed file is never removed
    EXPECT_EQ(ReadBytes(target), "new");
    // The temporary name is gone because the file was renamed, not copied; no delete call was
    // recorded.
    EXPECT_FALSE(Exists(temp));
}

TEST_F(FileTest, CommitOfAClosedFileOnlyRenamesIt) {
    // The patch call syncs and closes its file itself, closes the package, and only then
    // renames.
    const std::string temp = dir / "temp", target = dir / "target";
    WritableFile file;
    ASSERT_TRUE(file.Open(temp.c_str(), pf::CREATE_ALWAYS, 0));
    ASSERT_TRUE(file.Append("bytes", 5));
    ASSERT_TRUE(file.Sync());
    ASSERT_TRUE(file.Close());
    calls.clear();
    // The object must still know its own path after Close, since Commit is given just the target.
    // Finding the handle closed, it neither syncs nor closes a second time, so whoever closes
    // early has to call Sync first.
    ASSERT_TRUE(file.Commit(target.c_str()));
    EXPECT_EQ(calls, Calls{"MoveFileExA"});
    EXPECT_EQ(ReadBytes(target), "bytes");
}

TEST_F(FileTest, AnAbandonedFileIsRemovedOnlyWhenSoAsked) {
    // The combinations of how the file was opened, whether a commit failed and whether Keep was
    // called, with stays as the outcome. The last two rows differ in keep alone and show that Keep
    // overrides the removal asked for at the open.
    struct Case {
        const char* what;
        WritableFile::IfAbandoned ifAbandoned;
        bool failCommit;  // a rename over a folder fails
        bool keep;
        bool stays;
    } cases[] = {
        {"kept", WritableFile::IfAbandoned::kKeep, false, false, true},
        {"removed", WritableFile::IfAbandoned::kRemove, false, false, false},
        {"removed after a failed commit", WritableFile::IfAbandoned::kRemove, true, false, false},
        {"kept after a failed commit", WritableFile::IfAbandoned::kRemove, true, true, true},
    };
    const std::string folder = dir / "folder";
    // A folder serves as a target that a file cannot be renamed over, which makes Commit fail at
    // its last step.
    rpkgtest::MakeDir(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "abandoned";
        {
            WritableFile file;
            // All cases use one path. CREATE_ALWAYS empties what a case that kept its file left
            // behind.
            ASSERT_TRUE(file.Open(path.c_str(), pf::CREATE_ALWAYS, 0, c.ifAbandoned));
            ASSERT_TRUE(file.Append("data", 4));
            if (c.failCommit) {
                // By the time the rename fails, Commit has already synced and closed the file. It
                // still lies under its temporary name, and the object remains responsible for
                // removing it.
                EXPECT_FALSE(file.Commit(folder.c_str()));
                EXPECT_EQ(file.Error(), pf::ERROR_ACCESS_DENIED);
            }
            // Called after the failed commit, so the decision to keep the file can wait until the
            // failure is known.
            if (c.keep) file.Keep();
        }
        // Checked after the inner block, because the removal happens when the file object is
        // destroyed.
        EXPECT_EQ(Exists(path), c.stays);
        EXPECT_TRUE(Exists(folder));
        if (c.stays) {
            EXPECT_EQ(ReadBytes(path), "data");
        }
    }
}

TEST_F(FileTest, AnInKernelCopyAppendsARangeOrSaysItCannot) {
    const std::string source = dir / "source", path = dir / "out";
    WriteBytes(source, "0123456789");
    ReadableFile from;
    ASSERT_TRUE(from.Open(source.c_str(), pf::FILE_SHARE_READ));
    WritableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::CREATE_ALWAYS, 0));
    // A first byte puts the end of the output at 1 while the copy reads from offset 2, so mixing
    // up the two positions would show in the result.
    ASSERT_TRUE(file.Append("<", 1));
    std::uint64_t copied = 0;
    // The test accepts both answers, as the platform decides whether it can copy. Each branch
    // leaves the same five bytes, 23456, in the output, so the checks at the end hold either way.
    if (file.AppendFrom(from, 2, 5, copied)) {
        EXPECT_EQ(copied, 5u);
    } else {
        // Without one the platform says so, and nothing moved: the next append goes on where
        // the last write ended, without positioning.
        EXPECT_EQ(file.Error(), pf::ERROR_NOT_SUPPORTED);
        EXPECT_EQ(copied, 0u);
        calls.clear();
        ASSERT_TRUE(file.Append("23456", 5));
        EXPECT_EQ(calls, Calls{"WriteFile"});
    }
    // Past the end of the source: what there is.
    if (file.AppendFrom(from, 8, 5, copied)) {
        // Five bytes were asked for at offset 8 of ten. The call succeeds with the two that exist,
        // so a caller has to look at the count and not just at the result.
        EXPECT_EQ(copied, 2u);
    } else {
        ASSERT_TRUE(file.Append("89", 2));
    }
    ASSERT_TRUE(file.Append(">", 1));
    // One byte, then five, two and one again: the size must take in copied bytes as well as
    // written ones, or the last append would have landed in the wrong place.
    EXPECT_EQ(file.Size(), 9u);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(path), "<2345689>");
}

TEST_F(FileTest, TheCopyFallsBackWhereThePlatformHasNone) {
    // A null entry is how the table says that there is no such call. SetUp leaves this entry
    // alone, and TearDown restores it for the tests that follow.
    pf::ActiveSystemCalls().copyFileRange = nullptr;
    const std::string source = dir / "source", path = dir / "out";
    WriteBytes(source, "0123456789");
    ReadableFile from;
    ASSERT_TRUE(from.Open(source.c_str(), pf::FILE_SHARE_READ));
    WritableFile file;
    ASSERT_TRUE(file.Open(path.c_str(), pf::CREATE_ALWAYS, 0));
    // Starts at 9 to show that a refused copy sets the count to 0, which tells the caller that it
    // can write the whole range by other means.
    std::uint64_t copied = 9;
    EXPECT_FALSE(file.AppendFrom(from, 0, 4, copied));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(file.Error(), pf::ERROR_NOT_SUPPORTED);
    // A refused copy must not move the recorded end of the file either, or later appends would
    // leave a gap.
    EXPECT_EQ(file.Size(), 0u);
}

}  // namespace
