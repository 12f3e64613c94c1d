// The readable and the writable file over the Win32-shaped calls. Each operation makes exactly
// the system calls its description names, in that order, and no others: the patch call's
// sequence of calls is what the fault-injection tests walk through.
#include "rpkgpatch/file.h"

#include <algorithm>

#include "rpkgpatch/platform.h"

namespace rpkgpatch {

using namespace platform;

namespace {

// The position of a handle whose last transfer failed: the next one positions it again.
constexpr std::uint64_t kPositionUnknown = ~std::uint64_t{0};

HANDLE Opened(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Positions the handle at offset unless `position` says it stands there already, and keeps
// `position` true to where it stands.
bool MoveTo(HANDLE h, std::uint64_t& position, std::uint64_t offset) {
    if (position == offset) return true;
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<std::int64_t>(offset);
    if (SetFilePointerEx(h, distance, nullptr, FILE_BEGIN) != FALSE) {
        position = offset;
        return true;
    }
    position = kPositionUnknown;
    return false;
}

// GetFileSize answers INVALID_FILE_SIZE both for a failure and for a size whose low half is all
// ones; only the last error tells them apart.
bool AskSize(HANDLE h, std::uint64_t& size) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
    size = (std::uint64_t{high} << 32) | low;
    return true;
}

}  // namespace

// ---- ReadableFile ----

ReadableFile::~ReadableFile() {
    Close();
}

bool ReadableFile::Fail() {
    error_ = GetLastError();
    cameShort_ = false;
    return false;
}

bool ReadableFile::Open(const char* path, std::uint32_t share) {
    Close();
    handle_ = Opened(CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle_ == nullptr) return Fail();
    position_ = 0;
    return true;
}

bool ReadableFile::IsOpen() const {
    return handle_ != nullptr;
}

bool ReadableFile::Size(std::uint64_t& size) {
    return AskSize(handle_, size) || Fail();
}

bool ReadableFile::Seek(std::uint64_t offset) {
    return MoveTo(handle_, position_, offset) || Fail();
}

bool ReadableFile::ReadSome(std::uint64_t offset, void* dst, std::uint32_t n, std::uint32_t& got) {
    got = 0;
    if (n == 0) return true;
    if (!Seek(offset)) return false;
    DWORD read = 0;
    if (!ReadFile(handle_, dst, n, &read, nullptr)) {
        position_ = kPositionUnknown;
        return Fail();
    }
    got = read;
    position_ = offset + read;
    return true;
}

bool ReadableFile::ReadFull(std::uint64_t offset, void* dst, std::uint32_t n, std::uint32_t& got) {
    got = 0;
    auto* out = static_cast<std::uint8_t*>(dst);
    while (got < n) {
        std::uint32_t piece = 0;
        if (!ReadSome(offset + got, out + got, n - got, piece)) return false;
        if (piece == 0) {
            error_ = ERROR_SUCCESS;
            cameShort_ = true;
            return false;
        }
        got += piece;
    }
    return true;
}

bool ReadableFile::ReadAt(std::uint64_t offset, void* dst, std::uint32_t n, std::uint32_t& got) {
    got = 0;
    if (n == 0) return true;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // Qualified: on Windows the structure is the system's, and the system's ReadFile would be
    // found beside this one.
    const BOOL ok = platform::ReadFile(handle_, dst, n, &read, &at);
    // Windows moves the handle behind the bytes read, POSIX leaves it where it was.
    position_ = kPositionUnknown;
    if (!ok) {
        // A read at or past the end: nothing there, which the layer's reads report as 0 bytes.
        if (GetLastError() == ERROR_HANDLE_EOF) return true;
        return Fail();
    }
    got = read;
    return true;
}

bool ReadableFile::Close() {
    if (handle_ == nullptr) return true;
    const HANDLE h = handle_;
    handle_ = nullptr;
    return CloseHandle(h) != FALSE || Fail();
}

// ---- WritableFile ----

WritableFile::~WritableFile() {
    Close();
    if (ifAbandoned_ == IfAbandoned::kRemove) DeleteFileA(path_.c_str());
}

bool WritableFile::Fail() {
    error_ = GetLastError();
    cameShort_ = false;
    return false;
}

bool WritableFile::Open(const char* path, std::uint32_t disposition, std::uint32_t share,
                        IfAbandoned ifAbandoned) {
    Close();
    handle_ = Opened(CreateFileA(path, GENERIC_WRITE, share, nullptr, disposition, 0, nullptr));
    if (handle_ == nullptr) return Fail();
    path_ = path;
    ifAbandoned_ = ifAbandoned;
    position_ = 0;
    size_ = 0;
    if ((disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS) && !AskSize(handle_, size_)) {
        Fail();
        const HANDLE h = handle_;
        handle_ = nullptr;
        CloseHandle(h);
        return false;
    }
    return true;
}

bool WritableFile::IsOpen() const {
    return handle_ != nullptr;
}

bool WritableFile::Seek(std::uint64_t offset) {
    return MoveTo(handle_, position_, offset) || Fail();
}

bool WritableFile::WriteAt(std::uint64_t offset, const void* data, std::uint32_t n) {
    if (n == 0) return true;
    if (!Seek(offset)) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(handle_, data, n, &written, nullptr);
    if (!ok || written != n) {
        position_ = kPositionUnknown;
        size_ = std::max(size_, offset + written);
        if (!ok) return Fail();
        error_ = ERROR_SUCCESS;
        cameShort_ = true;
        return false;
    }
    position_ = offset + n;
    size_ = std::max(size_, position_);
    return true;
}

bool WritableFile::Append(const void* data, std::uint32_t n) {
    return WriteAt(size_, data, n);
}

bool WritableFile::AppendFrom(ReadableFile& from, std::uint64_t fromOffset, std::uint64_t length,
                              std::uint64_t& copied) {
    copied = 0;
    if (!CopyFileRange(from.handle_, fromOffset, handle_, size_, length, &copied)) {
        const DWORD error = GetLastError();
        // "Not here": nothing happened, and both handles stand where they stood.
        if (copied != 0 || error != ERROR_NOT_SUPPORTED) position_ = kPositionUnknown;
        size_ += copied;
        error_ = error;
        cameShort_ = false;
        return false;
    }
    size_ += copied;  // neither handle's position moves
    return true;
}

bool WritableFile::Sync() {
    return FlushFileBuffers(handle_) != FALSE || Fail();
}

bool WritableFile::Close() {
    if (handle_ == nullptr) return true;
    const HANDLE h = handle_;
    handle_ = nullptr;
    return CloseHandle(h) != FALSE || Fail();
}

bool WritableFile::Commit(const char* target) {
    if (IsOpen() && (!Sync() || !Close())) return false;
    if (!MoveFileExA(path_.c_str(), target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Fail();
    }
    ifAbandoned_ = IfAbandoned::kKeep;
    return true;
}

}  // namespace rpkgpatch
