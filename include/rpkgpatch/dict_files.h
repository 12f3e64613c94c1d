// The dictionary's file functions. Each call opens its file, does one job and closes it again.
//
// Every system function they call can be replaced by the caller: the trailing arguments are one
// optional function pointer per system function, with exactly that function's parameters and
// result. A null pointer means the platform's own function (rpkgpatch::platform::CreateFileA and
// so on). The dictionary itself always passes null.
#pragma once

#include <cstdint>

#include "rpkgpatch/platform.h"

namespace rpkgpatch {

// With a buffer: reads the low 32 bits of `length` bytes from `offset` into it and returns the
// number of bytes read. Without one: returns the low 32 bits of the file's size. -1 when the
// path is null, the file cannot be opened, the read fails or anything inside throws.
// The system calls come in the order CreateFileA, GetFileSize, SetFilePointer, ReadFile (with a
// buffer only), CloseHandle.
std::int32_t ReadWholeFile(const char* path, void* buffer, std::int64_t offset,
                           std::uint64_t length, platform::CreateFileAFn createFile = nullptr,
                           platform::ReadFileFn readFile = nullptr,
                           platform::GetFileSizeFn getFileSize = nullptr,
                           platform::SetFilePointerFn setFilePointer = nullptr,
                           platform::CloseHandleFn closeHandle = nullptr);

// Writes `data` at `offset` (-1: at the end of the file), opening the file with the given
// creation disposition after clearing its attributes. A `length` of 0 writes `data` as a
// zero-terminated string without its terminator; otherwise its low 32 bits count. Returns the
// number of bytes written, or -1 (null path or data, failed open or write, anything thrown).
// The system calls come in the order SetFileAttributesA, CreateFileA, SetFilePointer, WriteFile,
// CloseHandle. The file is never truncated here.
std::int32_t WriteWholeFile(const char* path, const void* data, std::int64_t offset,
                            std::uint64_t length, std::uint32_t disposition,
                            platform::CreateFileAFn createFile = nullptr,
                            platform::WriteFileFn writeFile = nullptr,
                            platform::SetFileAttributesAFn setFileAttributes = nullptr,
                            platform::SetFilePointerFn setFilePointer = nullptr,
                            platform::CloseHandleFn closeHandle = nullptr);

}  // namespace rpkgpatch
