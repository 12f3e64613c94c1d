// The patch call: rebuilds a resource package with replacement files and translated movie
// subtitles, and puts the rebuilt package in place of the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rpkgpatch/platform.h"

namespace rpkgpatch {

enum class PackageVariant {
    kPlain,  // 16-byte header
    kPatch,  // 20-byte header, then the patch list
};

struct PatchRequest {
    PackageVariant variant = PackageVariant::kPlain;
    const char* packagePath = nullptr;
    const char* replacementFolder = nullptr;  // null: no replacement files
    const char* tempPath = nullptr;
    const char* dictPath = nullptr;  // null: no dictionary
};

// What a call reports while it runs. Every method has an empty default.
class PatchObserver {
  public:
    virtual ~PatchObserver() = default;
    // Before entry index of count is processed.
    virtual void OnEntry(std::uint32_t /*index*/, std::uint32_t /*count*/) {}
    // After an entry's data went to the temporary file: how many bytes it took there.
    virtual void OnEntryDone(std::uint32_t /*index*/, std::uint64_t /*bytes*/) {}
    // An entry was replaced by the file of that name in the replacement folder.
    virtual void OnReplaced(std::uint32_t /*index*/, std::uint64_t /*hash*/,
                            std::uint32_t /*bytes*/) {}
    // A movie entry went through the subtitle rewriter.
    virtual void OnMovieRewritten(std::uint32_t /*index*/, std::uint64_t /*hash*/,
                                  std::uint32_t /*eligibleChunks*/,
                                  std::uint32_t /*translatedChunks*/) {}
    // A console text of the call (GBK bytes): the progress line before each entry
    // (progressLine true; it begins with a carriage return and has no newline) and the fatal
    // messages.
    virtual void OnConsole(const char* /*gbkText*/, std::size_t /*length*/, bool /*progressLine*/) {
    }
};

enum class PatchStatus {
    kDone,               // the rebuilt package is in place
    kBadMagic,           // the package is missing, unreadable or not "GKPR"
    kCountMismatch,      // entry count times 20 differs from the table size
    kMalformedPackage,   // offsets, lengths or table sizes out of reach; nothing written
    kUnsafePaths,        // a path names another of the call's files; nothing written
    kTempWriteFailed,    // the temporary file could not be created or written; package unchanged
    kPackageReadFailed,  // the package could not be read; package unchanged
    kReplaceFailed,      // the rebuilt file could not take the package's place; it is kept
    kInternalError,      // out of memory or another failure inside the call; package unchanged
};

struct PatchResult {
    PatchStatus status = PatchStatus::kInternalError;
    std::string message;  // what went wrong, in English, with the path, index or offset
    std::uint32_t entryCount = 0;
    std::uint32_t entriesCopied = 0;
    std::uint32_t entriesReplaced = 0;
    std::uint32_t entriesEmpty = 0;
    std::uint32_t moviesRewritten = 0;
    std::uint32_t eligibleChunks = 0;
    std::uint32_t translatedChunks = 0;
    std::uint32_t dictRecords = 0;
    std::uint64_t bytesWritten = 0;  // the rebuilt package's size

    bool ok() const { return status == PatchStatus::kDone; }
};

// Runs the patch call. Never throws.
PatchResult PatchPackage(const PatchRequest& request, PatchObserver* observer);

}  // namespace rpkgpatch

// The progress function of the host: (index of the entry about to be processed, entry count).
// It is called in the stdcall convention on 32-bit Windows.
extern "C" {
typedef void(RPKG_WINAPI* ProgressCallback)(std::uint32_t index, std::uint32_t count);
}

#if defined(_WIN32)
#define RPKG_EXPORT
#define RPKG_CDECL __cdecl
#else
#define RPKG_EXPORT __attribute__((visibility("default")))
#define RPKG_CDECL
#endif

extern "C" {
// The two entry points the host loads: package path, replacement folder, temporary path,
// dictionary text path, progress function (or null). cdecl; they return nothing and report only
// on the console.
// Plain variant (16-byte header); exported at ordinal 2.
RPKG_EXPORT void RPKG_CDECL kavo88_function_12_win32_A(const char* packagePath,
                                                       const char* replacementFolder,
                                                       const char* tempPath, const char* dictPath,
                                                       ProgressCallback progress);
// Patch variant (20-byte header and patch list); exported at ordinal 1.
RPKG_EXPORT void RPKG_CDECL kavo88_function_12_patch_win32_A(const char* packagePath,
                                                             const char* replacementFolder,
                                                             const char* tempPath,
                                                             const char* dictPath,
                                                             ProgressCallback progress);
}
