// The POSIX rendering of the Win32 file functions, checked for what Windows guarantees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/names.h"
#include "rpkgpatch/platform.h"
#include "support/test_files.h"

namespace {

using namespace rpkgpatch::platform;
using namespace rpkgtest;

// Fills in what these tests do not vary: default security, no attribute flags and no template
// file. GetLastError can follow directly to read the reason for a failure.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
}

TEST(PlatformTest, FailedOpensReturnTheInvalidHandle) {
    TempDir dir;
    EXPECT_EQ(Open(dir / "missing", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A folder exists but is not a file to open, so its error differs from that of a missing name.
    EXPECT_EQ(Open(dir.path(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    WriteBytes(dir / "f", "x");
    EXPECT_EQ(Open(dir / "f", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
}

TEST(PlatformTest, OnlyRegularFilesAreOpened) {
    // A FIFO, a socket or a device named like a replacement file is refused as "not a file", as
    // a folder is, and at once: an open of a FIFO would otherwise wait for a writer (or a
    // reader) that never comes.
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket";
    // sun_path is a small fixed array; the strict comparison leaves room for the terminating NUL
    // that strcpy writes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's file in the folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Covers reading, writing and both, with dispositions that keep, replace or create, since the
    // refusal must not depend on how the file is opened.
    struct Way {
        const char* what;
        DWORD access, share, disposition;
    } ways[] = {
        {"read", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING},
        {"write", GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING},
        {"replace", GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS},
        {"read, write", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS},
    };
    for (const std::string& path : {dir / "fifo", socketPath, std::string("/dev/null")}) {
        for (const Way& o : ways) {
            SCOPED_TRACE(path + ", " + o.what);
            // Runs in another thread so that the wait below can time out. GetLastError is read
            // there too, because on Windows the last error belongs to the thread that made the
            // call.
            auto opened = std::async(std::launch::async, [&] {
                HANDLE h = Open(path, o.access, o.share, o.disposition);
                return std::make_pair(h, GetLastError());
            });
            // A future from std::async waits for its task when it is read or destroyed, so a stuck
            // open would hang the whole test unless it is released.
            if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                // The open waits on the FIFO: give it both ends so that the test can go on.
                close(open(path.c_str(), O_RDWR | O_NONBLOCK));
                ADD_FAILURE() << "the open waited on the FIFO";
            }
            const auto [handle, error] = opened.get();
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
            // A handle that was wrongly opened is still closed, so that a failure here does not
            // leak into the next pass.
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            EXPECT_EQ(error, ERROR_ACCESS_DENIED);
        }
    }
    close(sock);
}

TEST(PlatformTest, ReadAtTheEndSucceedsWithZeroBytes) {
    TempDir dir;
    WriteBytes(dir / "f", "abc");
    HANDLE h = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8];
    // Starts at a value that no read here can give, so the checks prove that the count was
    // written.
    DWORD got = 99;
    // Asks for 8 bytes of 3: the short read succeeds with 3, and the next one, at the end,
    // succeeds with 0. A reader must therefore detect the end by the count, not by the return
    // value.
    EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 3u);
    EXPECT_TRUE(ReadFile(h, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 0u);
    // The high half must be overwritten with 0 even though the size fits in 32 bits.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 3u);
    EXPECT_EQ(high, 0u);
    LONG distanceHigh = 0;
    EXPECT_EQ(SetFilePointer(h, 1, &distanceHigh, FILE_BEGIN), 1u);
    EXPECT_TRUE(ReadFile(h, buf, 1, &got, nullptr));
    EXPECT_EQ(buf[0], 'b');
    LARGE_INTEGER pos{};
    LARGE_INTEGER to{};
    to.QuadPart = -1;
    EXPECT_FALSE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));  // before the start
    EXPECT_TRUE(CloseHandle(h));
}

TEST(PlatformTest, WritesPositionsAndDispositions) {
    TempDir dir;
    WriteBytes(dir / "f", "0123456789");
    HANDLE h = Open(dir / "f", GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_ALWAYS);  // keeps the bytes
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER zero{};
    LARGE_INTEGER end{};
    // Moving by zero from the end reports the size. The 10 also shows that OPEN_ALWAYS kept the
    // bytes, and the write that follows appends.
    EXPECT_TRUE(SetFilePointerEx(h, zero, &end, FILE_END));
    EXPECT_EQ(end.QuadPart, 10);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, "ab", 2, &put, nullptr));
    EXPECT_EQ(put, 2u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadBytes(dir / "f"), "0123456789ab");
    h = Open(dir / "f", GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS);  // truncates
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadBytes(dir / "f"), "");
}

// Past every 16 MiB written or copied into a file on a disk, a thread of the file's own starts
// its writeback while the writes go on; the thread ends before the descriptor closes. Two files
// at once, written and copied in turns, hold exactly their bytes (where TMPDIR is a tmpfs no
// writeback is asked for, and this is a plain write test).
TEST(PlatformTest, FilesWrittenPastTheWritebackStepsHoldTheirBytes) {
    TempDir dir;
    std::string source(24u << 20, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 4099);
    WriteBytes(dir / "source", source);
    HANDLE in = Open(dir / "source", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    HANDLE out[2];
    std::string expected[2];
    for (int k = 0; k < 2; ++k) {
        out[k] = Open(dir / ("out" + std::to_string(k)), GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(out[k], INVALID_HANDLE_VALUE);
    }
    const std::uint32_t piece = (1u << 20) + 123;  // pieces that end inside pages
    for (std::uint32_t at = 0; at + piece + 1 <= source.size(); at += piece) {
        for (int k = 0; k < 2; ++k) {
            DWORD put = 0;
            ASSERT_TRUE(WriteFile(out[k], source.data() + at, piece, &put, nullptr));
            ASSERT_EQ(put, piece);
            expected[k].append(source, at, piece);
            std::uint64_t copied = 0;
            const std::uint64_t end = expected[k].size();
            if (CopyFileRange(in, at + k, out[k], end, piece, &copied)) {
                ASSERT_EQ(copied, piece);
                expected[k].append(source, at + k, piece);
                LARGE_INTEGER to{}, pos{};
                to.QuadPart = static_cast<std::int64_t>(expected[k].size());
                ASSERT_TRUE(SetFilePointerEx(out[k], to, &pos, FILE_BEGIN));
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(FlushFileBuffers(out[k]));
        EXPECT_TRUE(CloseHandle(out[k]));
        EXPECT_GT(expected[k].size(), 32u << 20);
        EXPECT_TRUE(ReadBytes(dir / ("out" + std::to_string(k))) == expected[k]) << k;
    }
    EXPECT_TRUE(CloseHandle(in));
}

TEST(PlatformTest, ShareModesWithinTheProcess) {
    TempDir dir;
    WriteBytes(dir / "f", "abc");
    // The package reader's mode: others may read, not write.
    HANDLE reader = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Sharing is checked both ways: the new access against the share mode already held, and the
    // held access against the new share mode. Here both handles read and both allow reading.
    HANDLE second = Open(dir / "f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
    // Refused because the reader does not share writing, although this open would itself tolerate
    // the reader.
    EXPECT_EQ(Open(dir / "f", GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_READ, OPEN_ALWAYS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // A conflicting CREATE_ALWAYS must not truncate the file it was refused.
    EXPECT_EQ(Open(dir / "f", GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadBytes(dir / "f"), "abc");
    // Deleting or renaming a file held without delete sharing fails.
    EXPECT_FALSE(DeleteFileA((dir / "f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExA((dir / "f").c_str(), (dir / "g").c_str(), 0));
    // A share mode lasts until its handle is closed, so the reader must go before the writer can
    // open.
    CloseHandle(reader);

    // The temporary file's mode: others may write, not read.
    HANDLE writer = Open(dir / "f", GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_ALWAYS);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // This open lets others read and write, but the writer's own share mode leaves out reading.
    EXPECT_EQ(Open(dir / "f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    HANDLE writer2 = Open(dir / "f", GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_ALWAYS);
    EXPECT_NE(writer2, INVALID_HANDLE_VALUE);
    CloseHandle(writer2);
    CloseHandle(writer);
    // Succeeds now that both writers are closed, so closing a handle must also drop its hold on
    // the file.
    EXPECT_TRUE(DeleteFileA((dir / "f").c_str()));
}

TEST(PlatformTest, MoveDeleteRemove) {
    TempDir dir;
    WriteBytes(dir / "a", "A");
    WriteBytes(dir / "b", "B");
    // Without MOVEFILE_REPLACE_EXISTING an existing target stays.
    EXPECT_FALSE(MoveFileExA((dir / "a").c_str(), (dir / "b").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadBytes(dir / "b"), "B");
    EXPECT_TRUE(MoveFileExA((dir / "a").c_str(), (dir / "b").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadBytes(dir / "b"), "A");
    EXPECT_FALSE(Exists(dir / "a"));
    // Directories are removed only when empty, and DeleteFileA does not remove them.
    MakeDir(dir / "d");
    WriteBytes(dir / "d/x", "x");
    // The folder still holds x, so it stays; once x is deleted, the same call succeeds.
    EXPECT_FALSE(RemoveDirectoryA((dir / "d").c_str()));
    EXPECT_FALSE(DeleteFileA((dir / "d").c_str()));
    EXPECT_TRUE(DeleteFileA((dir / "d/x").c_str()));
    EXPECT_TRUE(RemoveDirectoryA((dir / "d").c_str()));
    // Deleting a missing file is reported as a failure, not passed over as already done.
    EXPECT_FALSE(DeleteFileA((dir / "d/x").c_str()));
}

TEST(PlatformTest, BackslashIsASeparator) {
    TempDir dir;
    MakeDir(dir / "sub");
    WriteBytes(dir / "sub/f", "x");
    // On POSIX a backslash is an ordinary character in a name, so without translation this path
    // would name no existing file.
    const std::string windowsStyle = dir.path() + "\\sub\\f";
    HANDLE h = CreateFileA(windowsStyle.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(SameFile(windowsStyle.c_str(), (dir / "sub/f").c_str()));
    EXPECT_FALSE(SameFile((dir / "sub").c_str(), (dir / "sub/f").c_str()));
}

TEST(PlatformTest, ReadOnlyAttribute) {
    TempDir dir;
    WriteBytes(dir / "f", "x");
    // The attribute shows up as the owner's write bit, so the mode is read again with stat after
    // each change.
    EXPECT_TRUE(SetFileAttributesA((dir / "f").c_str(), FILE_ATTRIBUTE_READONLY));
    struct stat st {};
    stat((dir / "f").c_str(), &st);
    EXPECT_FALSE(st.st_mode & S_IWUSR);
    EXPECT_TRUE(SetFileAttributesA((dir / "f").c_str(), FILE_ATTRIBUTE_NORMAL));
    stat((dir / "f").c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_FALSE(SetFileAttributesA((dir / "missing").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST(PlatformTest, WsprintfA) {
    char out[1024];
    // I64X is the Windows form for a 64-bit number in upper-case hex, padded here to 16 digits.
    // The result counts 3 + 1 + 16 + 1 = 21 characters, without the terminating NUL.
    EXPECT_EQ(wsprintfA(out, "%s\\%016I64Xh", "dir", 0x1Full), 21);
    EXPECT_STREQ(out, "dir\\000000000000001Fh");
    EXPECT_EQ(wsprintfA(out, "%s\\%016I64Xh", "d", 0xFEDCBA9876543210ull), 19);
    EXPECT_STREQ(out, "d\\FEDCBA9876543210h");
    // At most 1024 bytes are stored: the text is cut to 1023 characters.
    const std::string longText(2000, 'a');
    // The result is the length of the cut text, not the 2000 characters asked for.
    EXPECT_EQ(wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::string(out), longText.substr(0, 1023));
}

TEST(PlatformTest, CurrentDirectoryAndTime) {
    char buf[4096];
    const DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf).size(), n);
    // Success returns the length without the NUL, a short buffer the size including it: for /tmp
    // that is 4, then 5.
    EXPECT_EQ(GetCurrentDirectoryA(2, buf), n + 1);  // too small: the size needed
    SYSTEMTIME t{};
    GetSystemTime(&t);
    // The year is the full number and months count from 1, unlike struct tm, which counts years
    // from 1900 and months from 0.
    EXPECT_GE(t.wYear, 2024);
    EXPECT_GE(t.wMonth, 1);
    EXPECT_LE(t.wMonth, 12);
}

TEST(PlatformTest, GbkConversions) {
    std::string utf8;
    // Two characters, which take two bytes each in GBK and three each in UTF-8.
    ASSERT_TRUE(GbkToUtf8("\xBD\xF8\xB6\xC8", utf8));  // "进度"
    EXPECT_EQ(utf8, "\xE8\xBF\x9B\xE5\xBA\xA6");
    std::string gbk;
    ASSERT_TRUE(Utf8ToGbk(utf8, gbk));
    EXPECT_EQ(gbk, "\xBD\xF8\xB6\xC8");
    // The byte 0xFF does not start a GBK character, so the conversion must fail instead of putting
    // in a substitute.
    EXPECT_FALSE(GbkToUtf8("\xFF\xFF", utf8));
    EXPECT_FALSE(Utf8ToGbk("\xF0\x9F\x98\x80", gbk));  // an emoji has no GBK form
}

TEST(PlatformTest, ErrorsCrossBetweenErrnoAndWindowsCodes) {
    // What the file layer reports for a failing system call, and the errno the command reads
    // back from that code: the same where the code has one meaning, Windows's meaning where
    // several errno values share a code.
    struct Case {
        int error;
        DWORD code;
        int back;
    } cases[] = {
        {0, ERROR_SUCCESS, 0},
        {ENOENT, ERROR_FILE_NOT_FOUND, ENOENT},
        {ENOTDIR, ERROR_PATH_NOT_FOUND, ENOENT},
        {EACCES, ERROR_ACCESS_DENIED, EACCES},
        {EPERM, ERROR_ACCESS_DENIED, EACCES},
        {EISDIR, ERROR_ACCESS_DENIED, EACCES},
        {EROFS, ERROR_ACCESS_DENIED, EACCES},
        {ENXIO, ERROR_ACCESS_DENIED, EACCES},
        {EBADF, ERROR_INVALID_HANDLE, EBADF},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {EXDEV, ERROR_NOT_SAME_DEVICE, EXDEV},
        {ENOSPC, ERROR_DISK_FULL, ENOSPC},
        {EDQUOT, ERROR_DISK_FULL, ENOSPC},
        {EFBIG, ERROR_DISK_FULL, ENOSPC},
        {EEXIST, ERROR_ALREADY_EXISTS, EEXIST},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
        {EINVAL, ERROR_INVALID_PARAMETER, EINVAL},
        {EIO, ERROR_WRITE_FAULT, EIO},
        {ESPIPE, ERROR_WRITE_FAULT, EIO},  // no code of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(rpkg::os::SystemErrorFromErrno(c.error), c.code);
        EXPECT_EQ(rpkg::os::ErrnoFromSystemError(c.code), c.back);
    }
    // Codes the POSIX rendering gives without an errno behind them.
    struct Code {
        DWORD code;
        int error;
    } codes[] = {
        {ERROR_SHARING_VIOLATION, EBUSY}, {ERROR_NOT_SUPPORTED, ENOTSUP},   {ERROR_HANDLE_EOF, EIO},
        {ERROR_FILE_EXISTS, EEXIST},      {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_READ_FAULT, EIO},
    };
    for (const Code& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(rpkg::os::ErrnoFromSystemError(c.code), c.error);
    }
}

TEST(PlatformTest, AFailedCallIsToldInTheSystemsWords) {
    TempDir dir;
    EXPECT_EQ(Open(dir / "missing", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(rpkg::os::SystemErrorText(rpkg::os::ErrnoFromSystemError(GetLastError())),
              "No such file or directory");
    // No file is locked by being open here, so EBUSY keeps the C library's words.
    EXPECT_EQ(rpkg::os::SystemErrorText(EBUSY), std::strerror(EBUSY));
}

TEST(PlatformTest, LastNamesAndExtensions) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
    } cases[] = {
        {"a/b.txt", "b.txt", ".txt"},
        {"x.tar.gz", "x.tar.gz", ".gz"},
        {"a/.po", ".po", ""},
        {"a/b.", "b.", "."},
        {"a.b/c", "c", ""},
        {"a/b/", "", ""},
        {"/", "", ""},
        {"a/..", "..", ""},
        {".", ".", ""},
        {"a\\b.PO", "a\\b.PO", ".PO"},  // a backslash is a character of a name here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rpkg::os::LastName(c.path), c.name);
        EXPECT_EQ(rpkg::os::ExtensionOf(c.path), c.extension);
    }
}

TEST(PlatformTest, FoldersWithTheirParents) {
    TempDir dir;
    int error = 0;
    ASSERT_TRUE(rpkg::os::CreateFolderWithParents(dir / "a/b/c", error)) << error;
    EXPECT_EQ(rpkg::os::KindOfName(dir / "a/b/c", error), rpkg::os::FileKind::kFolder);
    EXPECT_TRUE(rpkg::os::CreateFolderWithParents(dir / "a/b", error));  // there already
    EXPECT_TRUE(rpkg::os::CreateFolderWithParents(dir / "a/d/", error));
    EXPECT_EQ(rpkg::os::KindOfName(dir / "a/d", error), rpkg::os::FileKind::kFolder);
    // Through a link to a folder, as to the folder itself.
    ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(rpkg::os::CreateFolderWithParents(dir / "link/e", error));
    EXPECT_EQ(rpkg::os::KindOfName(dir / "a/e", error), rpkg::os::FileKind::kFolder);

    WriteBytes(dir / "file", "x");
    for (const std::string& path : {dir / "file", dir / "file/sub", dir / "file/sub/deeper"}) {
        SCOPED_TRACE(path);
        error = 0;
        EXPECT_FALSE(rpkg::os::CreateFolderWithParents(path, error));
        EXPECT_EQ(error, ENOTDIR);
    }
    EXPECT_EQ(ReadBytes(dir / "file"), "x");
}

TEST(PlatformTest, TreesListedAndRemovedWithoutFollowingLinks) {
    TempDir dir;
    const std::string tree = dir / "tree";
    MakeDir(tree);
    MakeDir(tree + "/b");
    MakeDir(tree + "/b/c");
    WriteBytes(tree + "/a.txt", "a");
    WriteBytes(tree + "/b/c/d", "d");
    WriteBytes(tree + "/b/z", "z");
    MakeDir(dir / "outside");
    WriteBytes(dir / "outside/kept", "kept");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (tree + "/b/to-outside").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (tree + "/dangling").c_str()), 0);

    std::vector<std::string> paths;
    int error = 0;
    ASSERT_TRUE(rpkg::os::ListTree(tree, paths, error)) << error;
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b", "b/c", "b/c/d", "b/to-outside", "b/z",
                                               "dangling"}));
    paths.clear();
    EXPECT_FALSE(rpkg::os::ListTree(dir / "missing", paths, error));
    EXPECT_EQ(error, ENOENT);

    ASSERT_TRUE(rpkg::os::RemoveTree(tree, error)) << error;
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadBytes(dir / "outside/kept"), "kept");
    EXPECT_TRUE(rpkg::os::RemoveTree(tree, error));  // nothing left to remove
    WriteBytes(dir / "file", "x");
    EXPECT_TRUE(rpkg::os::RemoveTree(dir / "file", error));
    EXPECT_FALSE(Exists(dir / "file"));

    // A folder whose names cannot be removed stops the removal with the reason.
    MakeDir(dir / "locked");
    WriteBytes(dir / "locked/f", "f");
    chmod((dir / "locked").c_str(), 0555);
    if (access((dir / "locked").c_str(), W_OK) != 0) {  // not for a user who may do anything
        EXPECT_FALSE(rpkg::os::RemoveTree(dir / "locked", error));
        EXPECT_EQ(error, EACCES);
        EXPECT_TRUE(Exists(dir / "locked/f"));
    }
    chmod((dir / "locked").c_str(), 0755);
}

TEST(PlatformTest, SizesOfFilesOnly) {
    TempDir dir;
    WriteBytes(dir / "f", "12345");
    WriteBytes(dir / "empty", "");
    ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        std::string path;
        bool ok;
        std::uint64_t size;
        int error;
    } cases[] = {
        {dir / "f", true, 5, 0},
        {dir / "empty", true, 0, 0},
        {dir / "link", true, 5, 0},
        {dir.path(), false, 0, EISDIR},
        {dir / "missing", false, 0, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::uint64_t size = 99;
        int error = 0;
        EXPECT_EQ(rpkg::os::SizeOfFile(c.path, size, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
