/*
 * Reads and writes parts of files by path, opening and closing the file within each call, so no
 * handle or position carries over. A null path or a failed open gives kAllBitsSet.
 */
#include "rpkgpatch/file_primitives.h"

#include <cstring>

#include "rpkgpatch/platform.h"

namespace rpkgpatch {

using namespace platform;

std::uint64_t WriteFileAt(const char* path, const void* bytes, std::uint64_t offset,
                          std::uint64_t length, std::uint32_t disposition) {
    if (path == nullptr || bytes == nullptr) return kAllBitsSet;
    // Windows refuses to open a read-only file for writing, so the attribute is cleared first.
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kAllBitsSet;
    LARGE_INTEGER distance{};
    if (offset == kAppendOffset) {
        distance.QuadPart = 0;
        SetFilePointerEx(file, distance, nullptr, FILE_END);
    } else {
        distance.QuadPart = static_cast<std::int64_t>(offset);
        SetFilePointerEx(file, distance, nullptr, FILE_BEGIN);
    }
    // A length of zero means bytes is NUL-terminated text, written without its NUL: "abc" writes
    // three bytes.
    if (length == 0) length = std::strlen(static_cast<const char*>(bytes));
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    return ok ? std::uint64_t{written} : kAllBitsSet;
}

// Returns the size of the whole file, not the count read: asking for 10 bytes of a 1000-byte file
// returns 1000.
std::uint64_t ReadFileAt(const char* path, void* buffer, std::uint64_t offset,
                         std::uint64_t length) {
    if (path == nullptr) return kAllBitsSet;
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kAllBitsSet;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    // The size comes in two 32-bit halves; high 1 and low 0 make 4294967296.
    const std::uint64_t size = (std::uint64_t{high} << 32) | low;
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<std::int64_t>(offset);
    SetFilePointerEx(file, distance, nullptr, FILE_BEGIN);
    if (buffer != nullptr) {
        DWORD read = 0;
        ReadFile(file, buffer, static_cast<DWORD>(length), &read, nullptr);
    }
    CloseHandle(file);
    return size;
}

std::uint64_t FileSizeOf(const char* path) {
    // With no buffer nothing is read, and only the size comes back.
    return ReadFileAt(path, nullptr, 0, 0);
}

}  // namespace rpkgpatch
