// The Win32-shaped system layer.
//
// Every file operation of the library goes through the functions declared here. They have the
// signatures of the Windows functions they are named after; on Windows they call the real API,
// elsewhere a POSIX rendering of it (src/platform/files_posix.cpp). Each call is dispatched through
// a table of system calls that a caller (a test) may replace entry by entry, the way a fault
// injection wrapper fails the Nth write; ResetSystemCalls() restores the platform's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define RPKG_WINAPI WINAPI
#else
#define RPKG_WINAPI
#endif

namespace rpkgpatch::platform {

#ifdef _WIN32
using ::BOOL;
using ::DWORD;
using ::HANDLE;
using ::LONG;
using ::LPCSTR;
using ::LPOVERLAPPED;
using ::LPSECURITY_ATTRIBUTES;
using ::OVERLAPPED;
using ::PLONG;
using ::WORD;

// The Windows headers give the constants below as macros, which would make a qualified name
// such as platform::OPEN_ALWAYS read platform::4. Each macro is checked against the library's
// constant of the same name and removed; the constants follow, the same on every platform. A
// constant added there is added here too.
static_assert(TRUE == 1, "TRUE");
static_assert(FALSE == 0, "FALSE");
static_assert(GENERIC_READ == 0x80000000u, "GENERIC_READ");
static_assert(GENERIC_WRITE == 0x40000000u, "GENERIC_WRITE");
static_assert(FILE_SHARE_READ == 0x1, "FILE_SHARE_READ");
static_assert(FILE_SHARE_WRITE == 0x2, "FILE_SHARE_WRITE");
static_assert(FILE_SHARE_DELETE == 0x4, "FILE_SHARE_DELETE");
static_assert(CREATE_NEW == 1, "CREATE_NEW");
static_assert(CREATE_ALWAYS == 2, "CREATE_ALWAYS");
static_assert(OPEN_EXISTING == 3, "OPEN_EXISTING");
static_assert(OPEN_ALWAYS == 4, "OPEN_ALWAYS");
static_assert(TRUNCATE_EXISTING == 5, "TRUNCATE_EXISTING");
static_assert(FILE_ATTRIBUTE_READONLY == 0x1, "FILE_ATTRIBUTE_READONLY");
static_assert(FILE_ATTRIBUTE_NORMAL == 0x80, "FILE_ATTRIBUTE_NORMAL");
static_assert(FILE_BEGIN == 0, "FILE_BEGIN");
static_assert(FILE_CURRENT == 1, "FILE_CURRENT");
static_assert(FILE_END == 2, "FILE_END");
static_assert(INVALID_FILE_SIZE == 0xFFFFFFFFu, "INVALID_FILE_SIZE");
static_assert(INVALID_SET_FILE_POINTER == 0xFFFFFFFFu, "INVALID_SET_FILE_POINTER");
static_assert(MOVEFILE_REPLACE_EXISTING == 0x1, "MOVEFILE_REPLACE_EXISTING");
static_assert(MOVEFILE_COPY_ALLOWED == 0x2, "MOVEFILE_COPY_ALLOWED");
static_assert(MOVEFILE_WRITE_THROUGH == 0x8, "MOVEFILE_WRITE_THROUGH");
static_assert(ERROR_SUCCESS == 0, "ERROR_SUCCESS");
static_assert(ERROR_FILE_NOT_FOUND == 2, "ERROR_FILE_NOT_FOUND");
static_assert(ERROR_PATH_NOT_FOUND == 3, "ERROR_PATH_NOT_FOUND");
static_assert(ERROR_ACCESS_DENIED == 5, "ERROR_ACCESS_DENIED");
static_assert(ERROR_INVALID_HANDLE == 6, "ERROR_INVALID_HANDLE");
static_assert(ERROR_NOT_ENOUGH_MEMORY == 8, "ERROR_NOT_ENOUGH_MEMORY");
static_assert(ERROR_NOT_SAME_DEVICE == 17, "ERROR_NOT_SAME_DEVICE");
static_assert(ERROR_WRITE_FAULT == 29, "ERROR_WRITE_FAULT");
static_assert(ERROR_READ_FAULT == 30, "ERROR_READ_FAULT");
static_assert(ERROR_SHARING_VIOLATION == 32, "ERROR_SHARING_VIOLATION");
static_assert(ERROR_HANDLE_EOF == 38, "ERROR_HANDLE_EOF");
static_assert(ERROR_HANDLE_DISK_FULL == 39, "ERROR_HANDLE_DISK_FULL");
static_assert(ERROR_FILE_EXISTS == 80, "ERROR_FILE_EXISTS");
static_assert(ERROR_INVALID_PARAMETER == 87, "ERROR_INVALID_PARAMETER");
static_assert(ERROR_DISK_FULL == 112, "ERROR_DISK_FULL");
static_assert(ERROR_DIR_NOT_EMPTY == 145, "ERROR_DIR_NOT_EMPTY");
static_assert(ERROR_ALREADY_EXISTS == 183, "ERROR_ALREADY_EXISTS");
static_assert(ERROR_FILENAME_EXCED_RANGE == 206, "ERROR_FILENAME_EXCED_RANGE");
static_assert(ERROR_NOT_SUPPORTED == 50, "ERROR_NOT_SUPPORTED");
#undef INVALID_HANDLE_VALUE
#undef TRUE
#undef FALSE
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef FILE_SHARE_DELETE
#undef CREATE_NEW
#undef CREATE_ALWAYS
#undef OPEN_EXISTING
#undef OPEN_ALWAYS
#undef TRUNCATE_EXISTING
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_BEGIN
#undef FILE_CURRENT
#undef FILE_END
#undef INVALID_FILE_SIZE
#undef INVALID_SET_FILE_POINTER
#undef MOVEFILE_REPLACE_EXISTING
#undef MOVEFILE_COPY_ALLOWED
#undef MOVEFILE_WRITE_THROUGH
#undef ERROR_SUCCESS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_NOT_SAME_DEVICE
#undef ERROR_WRITE_FAULT
#undef ERROR_READ_FAULT
#undef ERROR_SHARING_VIOLATION
#undef ERROR_HANDLE_EOF
#undef ERROR_HANDLE_DISK_FULL
#undef ERROR_FILE_EXISTS
#undef ERROR_INVALID_PARAMETER
#undef ERROR_DISK_FULL
#undef ERROR_DIR_NOT_EMPTY
#undef ERROR_ALREADY_EXISTS
#undef ERROR_FILENAME_EXCED_RANGE
#undef ERROR_NOT_SUPPORTED
#else
using BOOL = int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using PLONG = LONG*;
using HANDLE = void*;
using LPCSTR = const char*;
struct SECURITY_ATTRIBUTES;  // never used: always passed as null
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
// All I/O is synchronous: a read passes one only to say at which offset it reads (Offset, and
// OffsetHigh above it). The other fields are those of the Windows structure and go unused.
struct OVERLAPPED {
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
#endif

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;

// The two structures are the library's own on every platform, laid out as the system's. On
// Windows this keeps argument-dependent lookup from finding the global API functions beside the
// ones declared here (a call such as SetFilePointerEx(h, distance, ...) would be ambiguous).
// Only the 64-bit view is used; the 32-bit halves are formed by shifts where needed.
union LARGE_INTEGER {
    std::int64_t QuadPart;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Typed pointers to the system calls, with exactly their parameters and results.
using CreateFileAFn = HANDLE(RPKG_WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);
using ReadFileFn = BOOL(RPKG_WINAPI*)(HANDLE, void*, DWORD, DWORD*, LPOVERLAPPED);
using WriteFileFn = BOOL(RPKG_WINAPI*)(HANDLE, const void*, DWORD, DWORD*, LPOVERLAPPED);
using GetFileSizeFn = DWORD(RPKG_WINAPI*)(HANDLE, DWORD*);
using SetFilePointerFn = DWORD(RPKG_WINAPI*)(HANDLE, LONG, PLONG, DWORD);
using SetFilePointerExFn = BOOL(RPKG_WINAPI*)(HANDLE, LARGE_INTEGER, LARGE_INTEGER*, DWORD);
using SetFileAttributesAFn = BOOL(RPKG_WINAPI*)(LPCSTR, DWORD);
using CloseHandleFn = BOOL(RPKG_WINAPI*)(HANDLE);
using FlushFileBuffersFn = BOOL(RPKG_WINAPI*)(HANDLE);
using DeleteFileAFn = BOOL(RPKG_WINAPI*)(LPCSTR);
using RemoveDirectoryAFn = BOOL(RPKG_WINAPI*)(LPCSTR);
using MoveFileExAFn = BOOL(RPKG_WINAPI*)(LPCSTR, LPCSTR, DWORD);
using CopyFileRangeFn = BOOL(RPKG_WINAPI*)(HANDLE, std::uint64_t, HANDLE, std::uint64_t,
                                           std::uint64_t, std::uint64_t*);
// A thread started by StartThread; opaque.
struct WorkerThread;
using StartThreadFn = WorkerThread* (*)(void (*)(void*), void*);

// The table every call below dispatches through.
struct SystemCalls {
    CreateFileAFn createFile;
    ReadFileFn readFile;
    WriteFileFn writeFile;
    GetFileSizeFn getFileSize;
    SetFilePointerFn setFilePointer;
    SetFilePointerExFn setFilePointerEx;
    SetFileAttributesAFn setFileAttributes;
    CloseHandleFn closeHandle;
    FlushFileBuffersFn flushFileBuffers;
    DeleteFileAFn deleteFile;
    RemoveDirectoryAFn removeDirectory;
    MoveFileExAFn moveFileEx;
    CopyFileRangeFn copyFileRange;  // null where the platform has no in-kernel copy
    StartThreadFn startThread;      // null: the library does all its work on the calling thread
};

// The platform's own calls (the real API on Windows, the POSIX rendering elsewhere).
const SystemCalls& NativeSystemCalls();
// The live table. Tests replace entries to inject faults; the library never changes it.
SystemCalls& ActiveSystemCalls();
void ResetSystemCalls();

HANDLE RPKG_WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                               LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                               DWORD flagsAndAttributes, HANDLE templateFile);
// With `overlapped` null a read starts where the handle stands and moves it on. With one, it
// starts at the offset the structure gives, wherever the handle stands, and needs no positioning
// first; one that starts at or past the end fails with ERROR_HANDLE_EOF, as on a synchronous
// handle on Windows. Where the handle stands after such a read differs: on Windows behind what
// was read, on POSIX (pread) where it stood.
BOOL RPKG_WINAPI ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                          LPOVERLAPPED overlapped);
BOOL RPKG_WINAPI WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                           LPOVERLAPPED overlapped);
DWORD RPKG_WINAPI GetFileSize(HANDLE file, DWORD* fileSizeHigh);
DWORD RPKG_WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh,
                                 DWORD moveMethod);
BOOL RPKG_WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove,
                                  LARGE_INTEGER* newFilePointer, DWORD moveMethod);
BOOL RPKG_WINAPI SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes);
BOOL RPKG_WINAPI CloseHandle(HANDLE object);
BOOL RPKG_WINAPI FlushFileBuffers(HANDLE file);
BOOL RPKG_WINAPI DeleteFileA(LPCSTR fileName);
BOOL RPKG_WINAPI RemoveDirectoryA(LPCSTR pathName);
BOOL RPKG_WINAPI MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);

// Copies length bytes from one file at fromOffset to another at toOffset inside the kernel,
// without bringing them through user space; the files' positions do not move. *copied says how
// many bytes went over. FALSE with *copied 0 and ERROR_NOT_SUPPORTED means the platform (or
// this pair of file systems) cannot do it and the caller copies through a buffer instead; TRUE
// with *copied below length means the source ended first.
BOOL RPKG_WINAPI CopyFileRange(HANDLE from, std::uint64_t fromOffset, HANDLE to,
                               std::uint64_t toOffset, std::uint64_t length, std::uint64_t* copied);

// Starts run(context) on a thread of its own, for work the library overlaps with its own (the
// patch call's writes while it reads on); null when no thread can be had, and the caller then
// does the work itself. Dispatched, so that a test can run the call without one.
WorkerThread* StartThread(void (*run)(void*), void* context);
// Waits until the thread has returned from run, and lets go of it. Takes null too.
void JoinThread(WorkerThread* thread);

// What two threads of the library wait on: an auto-reset event. Set lets one Wait through, at
// once or whenever it comes; a Wait with nothing set sleeps until the next Set. Not dispatched,
// like everything below: it touches no file.
class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    // False when the system gave no event; then neither Set nor Wait may be called.
    bool Valid() const { return state_ != nullptr; }
    void Set();
    void Wait();

  private:
    void* state_;
};

// Not dispatched: these have no effect on files.
DWORD GetLastError();
void SetLastError(DWORD error);
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
void GetSystemTime(SYSTEMTIME* systemTime);

// wsprintfA: at most 1024 bytes are stored, so the text is cut to 1023 characters and a NUL.
// Understands the conversions this library uses (%s %d %u %X with flags and widths, and the
// "I64" size prefix). Returns the number of characters stored, without the NUL.
int wsprintfA(char* out, const char* format, ...);

// Zero-filled memory. Large blocks come straight from the system's zeroed pages, so that no
// memset runs over them and pages that are never touched cost nothing. Returns null when the
// memory cannot be had; FreeZeroed takes the same size.
void* AllocateZeroed(std::size_t bytes);
void FreeZeroed(void* block, std::size_t bytes);
// Asks the system to back a large block that is about to be filled with large pages, so that its
// first touches fault a fraction of the times (a hint: nothing else changes, and small blocks
// and systems without large pages are left alone). AllocateZeroed does this itself.
void AdviseLargeBlock(void* block, std::size_t bytes);
// Has the system back [block, block + bytes) of a block from AllocateZeroed with memory now, as
// a first write would, without writing (a hint: nothing where the system cannot). A second
// thread can so take the first touches of fresh memory off a thread that is about to fill it;
// what either thread has written stays as it is.
void PrefaultForWriting(void* block, std::size_t bytes);

// True when both paths name one existing file (the same file through another name included).
bool SameFile(LPCSTR first, LPCSTR second);

// The names of the entries of a directory ("." and ".." left out); false when it cannot be read.
bool ListDirectory(LPCSTR path, std::vector<std::string>& names);

// True when the platform's file names compare without regard to case (Windows).
constexpr bool kCaseInsensitiveNames =
#ifdef _WIN32
    true;
#else
    false;
#endif

// The separator the system puts between a folder and a name in the paths it gives (the current
// directory's, say).
constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// Console output. The texts are code page 936 (GBK) bytes; on a POSIX terminal whose locale
// character set is UTF-8 they are converted, otherwise they go out as they are.
void ConsoleWrite(const char* gbkBytes, std::size_t length);
// True when the console (the locale's character set, on POSIX) takes UTF-8; ConsoleWrite then
// converts the GBK texts. False on Windows, where the console takes the code page's bytes.
bool ConsoleUsesUtf8();
// Sends what ConsoleWrite buffered (it flushes at line ends and now and then).
void ConsoleFlush();
// printf-style formatting of a GBK format string, then ConsoleWrite.
void ConsolePrintf(const char* gbkFormat, ...);
// Converts GBK bytes to UTF-8 (iconv on POSIX, the code page API on Windows); false when the
// bytes are not valid GBK.
bool GbkToUtf8(const std::string& gbk, std::string& utf8);
bool Utf8ToGbk(const std::string& utf8, std::string& gbk);

}  // namespace rpkgpatch::platform
