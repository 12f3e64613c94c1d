// Files read and written through the platform layer's Win32-shaped calls (rpkgpatch/platform.h),
// so that the same code runs on Windows and on POSIX and a test can fail any call underneath.
//
// A file object holds one handle and knows where it stands in the file: a read or a write at
// the position where the previous one ended moves nothing, anything else positions the handle
// first; a positional read (ReadAt) never positions it. Operations report success as a bool;
// after a failure Error() is the system's error (GetLastError right after the failing call), so
// that callers word their own messages, and CameShort() tells a transfer the system called
// complete that moved fewer bytes than asked.
//
// The numbers passed as share modes and dispositions are the platform's FILE_SHARE_* and
// CREATE_* / OPEN_* constants; this header leaves them out so that including it brings no system
// header along.
#pragma once

#include <cstdint>
#include <string>

namespace rpkgpatch {

class WritableFile;

// A file open for reading.
class ReadableFile {
  public:
    ReadableFile() = default;
    ~ReadableFile();  // closes the file
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Opens an existing file for reading; `share` says what other openers may do meanwhile.
    bool Open(const char* path, std::uint32_t share);
    bool IsOpen() const;
    // The file's size as the system tells it now.
    bool Size(std::uint64_t& size);
    // Positions the handle at offset (SetFilePointerEx) unless it stands there already.
    bool Seek(std::uint64_t offset);
    // One system read of up to n bytes at offset; `got` says how many came, fewer only where
    // the file ends. False only when the read (or the positioning) fails.
    bool ReadSome(std::uint64_t offset, void* dst, std::uint32_t n, std::uint32_t& got);
    // Reads again after a short read until n bytes came, the file ended (a read that brings
    // nothing) or a read failed. True when all n came; `got` says how many did either way.
    bool ReadFull(std::uint64_t offset, void* dst, std::uint32_t n, std::uint32_t& got);
    // One system read of up to n bytes at offset that says where it reads (ReadFile with an
    // OVERLAPPED offset; pread on POSIX), so that no positioning comes before it. `got` says how
    // many came, fewer only where the file ends and none at or past the end. False only when
    // the read fails. Where the handle stands afterwards differs between systems: the next
    // ReadSome positions it.
    bool ReadAt(std::uint64_t offset, void* dst, std::uint32_t n, std::uint32_t& got);
    // Closes the file; closing one that is not open does nothing.
    bool Close();

    std::uint32_t Error() const { return error_; }
    bool CameShort() const { return cameShort_; }

  private:
    friend class WritableFile;
    bool Fail();

    void* handle_ = nullptr;  // null when closed
    std::uint64_t position_ = 0;
    std::uint32_t error_ = 0;
    bool cameShort_ = false;
};

// A file open for writing. Commit puts it in place of another by one atomic rename: a file
// written under a temporary name becomes the target whole or not at all.
class WritableFile {
  public:
    // What becomes of the file when the object goes away without a successful Commit.
    enum class IfAbandoned {
        kKeep,
        kRemove,  // a temporary file that must not outlive a failed run
    };

    WritableFile() = default;
    ~WritableFile();  // closes the file, and removes it if so asked
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    // Opens the file for writing with the given creation disposition and share mode. A file
    // that keeps what it held (OPEN_EXISTING, OPEN_ALWAYS) has its size asked for, so that
    // Append adds behind it. A file still open here is closed first.
    bool Open(const char* path, std::uint32_t disposition, std::uint32_t share,
              IfAbandoned ifAbandoned = IfAbandoned::kKeep);
    bool IsOpen() const;
    // The bytes the file holds as far as this object has seen: its size when opened, grown by
    // every write and copy.
    std::uint64_t Size() const { return size_; }

    // Positions the handle at offset (SetFilePointerEx) unless it stands there already.
    bool Seek(std::uint64_t offset);
    // One system write of n bytes at offset, which may lie past the end (the gap reads as
    // zero bytes). True only when all n went.
    bool WriteAt(std::uint64_t offset, const void* data, std::uint32_t n);
    // Writes n bytes after the last byte the file holds.
    bool Append(const void* data, std::uint32_t n);
    // Appends `length` bytes of `from` starting at fromOffset, copied inside the kernel without
    // passing through this process; `copied` says how many went. False with Error()
    // ERROR_NOT_SUPPORTED and nothing copied where the platform cannot do it, and the caller
    // copies through a buffer; true with `copied` below `length` when the source ended first.
    bool AppendFrom(ReadableFile& from, std::uint64_t fromOffset, std::uint64_t length,
                    std::uint64_t& copied);
    // Puts everything written so far on the disk (FlushFileBuffers).
    bool Sync();
    // Closes the file; closing one that is not open does nothing. The file stays where it is.
    bool Close();
    // Puts the file in place of `target`, replacing a file there, in one atomic rename that is
    // written through to the disk where the system allows. A file still open is synced and
    // closed first; one the caller closed is taken as it is (sync it before closing). From
    // here on the file is the target's and is never removed.
    bool Commit(const char* target);
    // The file stays when the object goes away, although it was never committed.
    void Keep() { ifAbandoned_ = IfAbandoned::kKeep; }

    std::uint32_t Error() const { return error_; }
    bool CameShort() const { return cameShort_; }

  private:
    bool Fail();

    std::string path_;
    void* handle_ = nullptr;  // null when closed
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    std::uint32_t error_ = 0;
    bool cameShort_ = false;
    IfAbandoned ifAbandoned_ = IfAbandoned::kKeep;
};

}  // namespace rpkgpatch
