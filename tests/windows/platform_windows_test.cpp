// The platform layer on Windows: the real API behind the Win32-shaped functions, and the file
// functions of the package patcher and the dictionary on top of it, with the sharing, attributes
// and positions that the library relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/names.h"
#include "rpkgpatch/dict_files.h"
#include "rpkgpatch/file_primitives.h"
#include "rpkgpatch/platform.h"
#include "support/test_files.h"

namespace {

namespace pf = rpkgpatch::platform;
using rpkgtest::Exists;
using rpkgtest::MakeDir;
using rpkgtest::ReadBytes;
using rpkgtest::TempDir;
using rpkgtest::WriteBytes;

// Windows spelling of a name in a temporary folder.
std::string In(const TempDir& dir, const std::string& name) {
    // The join is a backslash whatever name holds, so the tests that need forward slashes build
    // those paths by hand from dir.path().
    return dir.path() + "\\" + name;
}

// Passes no security attributes, flags or template. The caller owns the raw handle and must close
// it; after a failure the cause is in pf::GetLastError() until another call overwrites it.
pf::HANDLE Open(const std::string& path, pf::DWORD access, pf::DWORD share, pf::DWORD disposition) {
    return pf::CreateFileA(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
}

// A handle held open for the length of a scope, as another program (or another call) would.
class Held {
  public:
    // OPEN_EXISTING means the file must be there already. A refused open is not reported here, so
    // tests assert ok() before relying on the hold.
    Held(const std::string& path, pf::DWORD access, pf::DWORD share)
        : h_(Open(path, access, share, pf::OPEN_EXISTING)) {}
    // Closing ends the share restrictions, so the braces around a Held decide which calls run
    // against an open file.
    ~Held() {
        if (ok()) pf::CloseHandle(h_);
    }
    // A copy would close the same handle a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, not as null.
    bool ok() const { return h_ != pf::INVALID_HANDLE_VALUE; }

  private:
    pf::HANDLE h_;
};

// The table of system calls is shared by the whole process and its entries can be replaced, so the
// reset comes before the comparison with the native one.
TEST(WindowsPlatform, NativeTableIsInForce) {
    pf::ResetSystemCalls();
    const pf::SystemCalls& native = pf::NativeSystemCalls();
    EXPECT_EQ(pf::ActiveSystemCalls().createFile, native.createFile);
    EXPECT_NE(native.createFile, nullptr);
    EXPECT_NE(native.setFilePointerEx, nullptr);
    EXPECT_NE(native.moveFileEx, nullptr);
}

TEST(WindowsPlatform, OpenReadPositionAndLastError) {
    TempDir dir;
    EXPECT_EQ(Open(In(dir, "missing"), pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING),
              pf::INVALID_HANDLE_VALUE);
    // Has to follow the failed open directly, before another system call can change the code.
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_FILE_NOT_FOUND);
    WriteBytes(In(dir, "f"), "abcdef");
    pf::HANDLE h = Open(In(dir, "f"), pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING);
    ASSERT_NE(h, pf::INVALID_HANDLE_VALUE);
    // Starts non-zero so that the zero expected below proves the call wrote the high half.
    pf::DWORD high = 7;
    EXPECT_EQ(pf::GetFileSize(h, &high), 6u);
    EXPECT_EQ(high, 0u);
    pf::LARGE_INTEGER to{}, at{};
    // Position 4 of six bytes leaves "ef", so a request for 8 bytes succeeds with a count of 2.
    to.QuadPart = 4;
    ASSERT_TRUE(pf::SetFilePointerEx(h, to, &at, pf::FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 4);
    char buf[8] = {};
    pf::DWORD got = 0;
    EXPECT_TRUE(pf::ReadFile(h, buf, 8, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "ef");
    EXPECT_TRUE(pf::ReadFile(h, buf, 8, &got, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(got, 0u);
    // SetFilePointer takes the offset in two halves and returns the low half of the new position:
    // high 0 and low 1 give 1.
    pf::LONG distanceHigh = 0;
    EXPECT_EQ(pf::SetFilePointer(h, 1, &distanceHigh, pf::FILE_BEGIN), 1u);
    to.QuadPart = -1;
    EXPECT_FALSE(pf::SetFilePointerEx(h, to, nullptr, pf::FILE_BEGIN));  // before the start
    EXPECT_TRUE(pf::CloseHandle(h));
    // A code unrelated to the refused seek above, so a leftover value could not satisfy the check.
    pf::SetLastError(pf::ERROR_DISK_FULL);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_DISK_FULL);
}

// The share modes of the primitives: a reader lets others read but not write, a writer lets
// others write but not read.
TEST(WindowsPlatform, PrimitivesKeepTheirShareModes) {
    TempDir dir;
    const std::string f = In(dir, "f");
    WriteBytes(f, "0123456789");
    char buf[4] = {};
    {
        // Windows lets a second open through only if each side's share mode covers the other's
        // access. This holder reads and shares reading, so the reads below succeed and both writes
        // are refused.
        Held reader(f, pf::GENERIC_READ, pf::FILE_SHARE_READ);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(rpkgpatch::FileSizeOf(f.c_str()), 10u);
        // Offset 2 and length 3 fetch "234", yet the result is the size of the whole file, 10, not
        // the number of bytes read.
        EXPECT_EQ(rpkgpatch::ReadFileAt(f.c_str(), buf, 2, 3), 10u);
        EXPECT_EQ(std::string(buf, 3), "234");
        // The two write functions signal failure differently: kAllBitsSet here, -1 from
        // WriteWholeFile.
        EXPECT_EQ(rpkgpatch::WriteFileAt(f.c_str(), "x", 0, 1, pf::OPEN_ALWAYS),
                  rpkgpatch::kAllBitsSet);
        // With a null buffer and zero length this works as a size query and copies nothing.
        EXPECT_EQ(rpkgpatch::ReadWholeFile(f.c_str(), nullptr, 0, 0), 10);
        EXPECT_EQ(rpkgpatch::WriteWholeFile(f.c_str(), "x", 0, 1, pf::OPEN_ALWAYS), -1);
    }
    {
        // The reverse hold: reading is not shared, so even asking for the size fails, while
        // writers may join.
        Held writer(f, pf::GENERIC_WRITE, pf::FILE_SHARE_WRITE);
        ASSERT_TRUE(writer.ok());
        EXPECT_EQ(rpkgpatch::FileSizeOf(f.c_str()), rpkgpatch::kAllBitsSet);
        EXPECT_EQ(rpkgpatch::ReadWholeFile(f.c_str(), buf, 0, 1), -1);
        EXPECT_EQ(rpkgpatch::WriteFileAt(f.c_str(), "AB", 0, 2, pf::OPEN_ALWAYS), 2u);
        // Offset -1 appends and length 0 means the text's own length, so "yz" lands after the ten
        // bytes and the result is 2.
        EXPECT_EQ(rpkgpatch::WriteWholeFile(f.c_str(), "yz", -1, 0, pf::OPEN_ALWAYS), 2);
    }
    // Read only after the writer's block has ended, since that handle did not share reading.
    EXPECT_EQ(ReadBytes(f), "AB23456789yz");
    // A file held without delete sharing can be neither deleted nor renamed.
    Held reader(f, pf::GENERIC_READ, pf::FILE_SHARE_READ);
    EXPECT_FALSE(pf::DeleteFileA(f.c_str()));
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_SHARING_VIOLATION);
    // The name "g" is free, so the refusal comes from the held source and not from the target.
    EXPECT_FALSE(pf::MoveFileExA(f.c_str(), In(dir, "g").c_str(), 0));
    EXPECT_TRUE(Exists(f));
}

TEST(WindowsPlatform, WritesAppendExtendAndClearReadOnly) {
    TempDir dir;
    const std::string f = In(dir, "f");
    // The append offset on a missing file creates it and writes at its start.
    EXPECT_EQ(
        rpkgpatch::WriteFileAt(f.c_str(), "head", rpkgpatch::kAppendOffset, 0, pf::OPEN_ALWAYS),
        4u);
    EXPECT_EQ(
        rpkgpatch::WriteFileAt(f.c_str(), "+tail", rpkgpatch::kAppendOffset, 0, pf::OPEN_ALWAYS),
        5u);
    EXPECT_EQ(ReadBytes(f), "head+tail");
    // A position past the end extends the file with zero bytes.
    EXPECT_EQ(rpkgpatch::WriteFileAt(f.c_str(), "!", 12, 1, pf::OPEN_ALWAYS), 1u);
    // The explicit 13 is needed because a string built from the literal alone would stop at the
    // first zero byte.
    EXPECT_EQ(ReadBytes(f), std::string("head+tail\0\0\0!", 13));
    // A read-only file is made writable first, by both write functions. (The attribute is read
    // back rather than tried: Wine running as root would open a read-only file for writing.)
    for (int round = 0; round < 2; ++round) {
        // Set again in each round, because the write of the round before cleared it.
        ASSERT_TRUE(pf::SetFileAttributesA(f.c_str(), pf::FILE_ATTRIBUTE_READONLY));
        EXPECT_NE(::GetFileAttributesA(f.c_str()) & pf::FILE_ATTRIBUTE_READONLY, 0u);
        if (round == 0) {
            EXPECT_EQ(rpkgpatch::WriteFileAt(f.c_str(), "H", 0, 1, pf::OPEN_ALWAYS), 1u);
        } else {
            EXPECT_EQ(rpkgpatch::WriteWholeFile(f.c_str(), "e", 1, 1, pf::OPEN_ALWAYS), 1);
        }
        // The attribute stays cleared after the write; it is not put back.
        EXPECT_EQ(::GetFileAttributesA(f.c_str()) & pf::FILE_ATTRIBUTE_READONLY, 0u);
    }
    EXPECT_EQ(ReadBytes(f).substr(0, 4), "Head");
    // CREATE_ALWAYS leaves only the bytes written.
    EXPECT_EQ(rpkgpatch::WriteFileAt(f.c_str(), "new", 0, 0, pf::CREATE_ALWAYS), 3u);
    EXPECT_EQ(ReadBytes(f), "new");
}

TEST(WindowsPlatform, MoveDeleteAndRemove) {
    TempDir dir;
    const std::string a = In(dir, "a"), b = In(dir, "b"), d = In(dir, "d");
    WriteBytes(a, "A");
    WriteBytes(b, "B");
    // Without flags an existing target is kept, as the patch call's final move expects.
    EXPECT_FALSE(pf::MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadBytes(b), "B");
    // With the replace flag the same move succeeds: "b" takes over the content "A" and the name
    // "a" disappears.
    EXPECT_TRUE(pf::MoveFileExA(a.c_str(), b.c_str(),
                                pf::MOVEFILE_REPLACE_EXISTING | pf::MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadBytes(b), "A");
    EXPECT_FALSE(Exists(a));
    MakeDir(d);
    WriteBytes(d + "\\x", "x");
    // Both refusals are tried while the folder still holds "x"; deleting "x" is what lets the
    // second RemoveDirectoryA succeed.
    EXPECT_FALSE(pf::RemoveDirectoryA(d.c_str()));  // not empty
    EXPECT_FALSE(pf::DeleteFileA(d.c_str()));       // not a file
    EXPECT_TRUE(pf::DeleteFileA((d + "\\x").c_str()));
    EXPECT_TRUE(pf::RemoveDirectoryA(d.c_str()));
    EXPECT_FALSE(Exists(d));
}

TEST(WindowsPlatform, SameFileSeesThroughSpellings) {
    TempDir dir;
    MakeDir(In(dir, "Sub"));
    const std::string f = In(dir, "Sub\\File.bin");
    WriteBytes(f, "x");
    // Has the same content as File.bin, so a comparison by bytes would call them equal; SameFile
    // must go by the file's identity.
    WriteBytes(In(dir, "other"), "x");
    struct Case {
        std::string first, second;
        bool same;
    } cases[] = {
        {f, f, true},
        {f, dir.path() + "/Sub/File.bin", true},          // forward slashes
        {f, In(dir, "SUB\\file.BIN"), true},              // names compare without case
        {f, In(dir, "Sub\\..\\Sub\\.\\File.bin"), true},  // dot segments
        {In(dir, "Sub"), In(dir, "sub"), true},           // a directory
        {f, In(dir, "other"), false},
        {f, In(dir, "Sub"), false},
        {f, In(dir, "missing"), false},
    };
    // A missing file on one side gives a plain false, like two different files.
    for (const Case& c : cases) {
        EXPECT_EQ(pf::SameFile(c.first.c_str(), c.second.c_str()), c.same)
            << c.first << " / " << c.second;
    }
    // A null name is answered with false as well.
    EXPECT_FALSE(pf::SameFile(nullptr, f.c_str()));
    EXPECT_TRUE(pf::kCaseInsensitiveNames);
}

TEST(WindowsPlatform, ListDirectoryNamesEntries) {
    TempDir dir;
    // The leftover entry shows that the list is emptied before it is filled. A new folder then
    // gives success with no names, so "." and ".." are left out.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(pf::ListDirectory(dir.path().c_str(), names));
    EXPECT_TRUE(names.empty());
    WriteBytes(In(dir, "000000000000001Fh"), "r");
    MakeDir(In(dir, "inner"));
    // A trailing separator of either kind must not change the result. The list is reused, so names
    // kept from the previous pass would show up as duplicates.
    for (const std::string& path : {dir.path(), dir.path() + "\\", dir.path() + "/"}) {
        ASSERT_TRUE(pf::ListDirectory(path.c_str(), names)) << path;
        // The order of a directory listing depends on the file system, so it is sorted before
        // comparing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"000000000000001Fh", "inner"})) << path;
    }
    // The list still holds two names from the loop, so the check below shows that a failure
    // empties it too.
    EXPECT_FALSE(pf::ListDirectory(In(dir, "missing").c_str(), names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(pf::ListDirectory(nullptr, names));
}

TEST(WindowsPlatform, CurrentDirectoryTimeAndFormatting) {
    char buf[1024];
    const pf::DWORD n = pf::GetCurrentDirectoryA(sizeof buf, buf);
    ASSERT_GT(n, 0u);
    // On success the count leaves out the terminating zero; for a buffer that is too small it
    // includes it, hence n + 1 below.
    EXPECT_EQ(std::string(buf).size(), n);
    EXPECT_EQ(pf::GetCurrentDirectoryA(2, buf), n + 1);  // too small: the size needed
    pf::SYSTEMTIME t{};
    pf::GetSystemTime(&t);
    EXPECT_GE(t.wYear, 2024);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
    // Days run from 0 for Sunday to 6, so only the upper bound needs a check.
    EXPECT_LE(t.wDayOfWeek, 6);
    pf::GetSystemTime(nullptr);  // ignored
    char out[1024];
    // I64 reads a 64-bit argument, so the value must be exactly that wide. The count is 3 for
    // "dir", 1 for the backslash, 16 digits and 1 for "h": 21.
    EXPECT_EQ(pf::wsprintfA(out, "%s\\%016I64Xh", "dir", std::uint64_t{0x1F}), 21);
    EXPECT_STREQ(out, "dir\\000000000000001Fh");
    const std::string longText(2000, 'a');
    // wsprintfA stops at 1024 bytes including the terminating zero, so 2000 letters are cut to
    // 1023. An output buffer of 1024 bytes therefore holds any result.
    EXPECT_EQ(pf::wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::string(out), longText.substr(0, 1023));
}

TEST(WindowsPlatform, GbkConversionsUseCodePage936) {
    std::string utf8, gbk;
    // Two GBK bytes per character become three UTF-8 bytes each, 4 to 6 in total. Escapes keep the
    // test independent of the encoding of the source.
    ASSERT_TRUE(pf::GbkToUtf8("\xBD\xF8\xB6\xC8", utf8));  // "进度"
    EXPECT_EQ(utf8, "\xE8\xBF\x9B\xE5\xBA\xA6");
    ASSERT_TRUE(pf::Utf8ToGbk(utf8, gbk));
    EXPECT_EQ(gbk, "\xBD\xF8\xB6\xC8");
    // The conversion has to fail here instead of putting a substitute character in the text.
    EXPECT_FALSE(pf::Utf8ToGbk("\xF0\x9F\x98\x80", gbk));  // an emoji has no GBK form
}

TEST(WindowsPlatform, SystemErrorsInErrnosWords) {
    // The codes only the system gives, by the system's own names, and a failed call's code.
    struct Case {
        DWORD code;
        int error;
    } cases[] = {
        {ERROR_INVALID_FUNCTION, ENOTSUP}, {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_INVALID_DRIVE, ENOENT},     {ERROR_WRITE_PROTECT, EACCES},
        {ERROR_LOCK_VIOLATION, EBUSY},     {ERROR_BAD_NETPATH, ENOENT},
        {ERROR_INVALID_NAME, ENOENT},      {ERROR_DIRECTORY, ENOTDIR},
        {ERROR_TOO_MANY_LINKS, EMLINK},    {ERROR_USER_MAPPED_FILE, EBUSY},
        {ERROR_IO_PENDING, EIO},
    };
    // Several system codes share one errno value, such as EBUSY for a locked and for a mapped
    // file, so the system code cannot be recovered from the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(rpkg::os::ErrnoFromSystemError(c.code), c.error);
    }
    TempDir dir;
    // Here the folder is missing, not just the last name, so Windows reports path-not-found where
    // the earlier test got file-not-found.
    EXPECT_EQ(Open(In(dir, "missing\\f"), pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING),
              pf::INVALID_HANDLE_VALUE);
    EXPECT_EQ(pf::GetLastError(), pf::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(rpkg::os::ErrnoFromSystemError(pf::GetLastError()), ENOENT);
}

TEST(WindowsPlatform, LastNamesAndExtensions) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
    } cases[] = {
        {"C:\\a\\b.po", "b.po", ".po"},
        {"a/b.CSV", "b.CSV", ".CSV"},
        {"C:name.txt", "name.txt", ".txt"},
        {"C:\\", "", ""},
        {"a\\.po", ".po", ""},
        {"a\\b\\", "", ""},
    };
    // Both slashes and the drive colon end the folder part, so "C:name.txt" gives "name.txt", and
    // a path ending in a separator has an empty name. A dot that starts the name begins no
    // extension: ".po" is all name. The extension keeps its dot and its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rpkg::os::LastName(c.path), c.name);
        EXPECT_EQ(rpkg::os::ExtensionOf(c.path), c.extension);
    }
}

TEST(WindowsPlatform, FolderTreesMadeListedSizedAndRemoved) {
    TempDir dir;
    const std::string tree = In(dir, "tree");
    int error = 0;
    // One call makes three levels: tree, b and c. Asking again for the existing b also counts as
    // success.
    ASSERT_TRUE(rpkg::os::CreateFolderWithParents(tree + "\\b\\c", error)) << error;
    EXPECT_TRUE(rpkg::os::CreateFolderWithParents(tree + "\\b", error));
    WriteBytes(tree + "\\a.txt", "abc");
    WriteBytes(tree + "\\b\\c\\d", "");
    // Cleared so that ENOTDIR below must come from this call, whose parent a.txt is a file.
    error = 0;
    EXPECT_FALSE(rpkg::os::CreateFolderWithParents(tree + "\\a.txt\\sub", error));
    EXPECT_EQ(error, ENOTDIR);

    std::vector<std::string> paths;
    ASSERT_TRUE(rpkg::os::ListTree(tree, paths, error)) << error;
    // Paths are relative to the tree, use forward slashes and leave out the tree itself. They are
    // compared unsorted, so the order, with a folder before its contents, is part of what ListTree
    // promises.
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b", "b/c", "b/c/d"}));

    std::uint64_t size = 0;
    ASSERT_TRUE(rpkg::os::SizeOfFile(tree + "\\a.txt", size, error)) << error;
    EXPECT_EQ(size, 3u);
    // A folder is an error, not a size of 0. The failures expect different codes, so one left from
    // an earlier call would not pass.
    EXPECT_FALSE(rpkg::os::SizeOfFile(tree + "\\b", size, error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(rpkg::os::SizeOfFile(tree + "\\missing", size, error));
    EXPECT_EQ(error, ENOENT);

    // Removes the folder with all its contents, unlike RemoveDirectoryA; a repeated call is a
    // success, so cleanup can run twice.
    ASSERT_TRUE(rpkg::os::RemoveTree(tree, error)) << error;
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(rpkg::os::RemoveTree(tree, error));  // nothing left to remove
}

}  // namespace
