// The patch call: rebuilds a resource package with replacement files and translated movie
// subtitles, and puts the rebuilt package in place of the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rpkgpatch/string_dict.h"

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
    const char* dictPath = nullptr;  // null, or a path that names nothing: no dictionary
    // Everything is read, checked and rewritten as for a real run, and every observer event
    // fires, but nothing is created, written, deleted or moved: the temporary file is a sink
    // that only counts what would go into it. The result then describes the run that would be.
    bool dryRun = false;
    // The dictionary file and the replacement folder stay where they are; the host's entry
    // points delete the one and remove the other when it is empty.
    bool keepInputs = false;
};

// The dictionary as the call loaded it, before the first entry.
struct DictionaryLoad {
    bool present = false;         // a dictionary path that names a file was given
    std::uint64_t fileBytes = 0;  // the file's size
    bool tooLarge = false;        // larger than a dictionary may be: not read, no records
    // Bytes before the first NUL byte, where the text ends for the parse (fileBytes when none).
    std::uint64_t textBytes = 0;
    // Lines that begin a record ("zelkt_res_No." after a line break) in the text: more of them
    // than records means the parse took a record into the one before it.
    std::uint32_t entryMarkers = 0;
    // What the parse returned: the number of records, 0 when it refused the text or found none.
    std::uint32_t parseResult = 0;
    const MVTStringDict* dict = nullptr;  // the records; valid until the call returns
    // The text as read (textBytes bytes, then a NUL); valid only during OnDictionaryLoaded.
    // Null when the observer's WantsDictionaryText said it needs none.
    const char* text = nullptr;
};

// Why a file of the replacement folder replaced nothing.
enum class UnusedReplacement {
    kNoSuchEntry,       // its name is the name of no entry's hash
    kEntryWithoutData,  // every entry of that hash is empty, and an empty entry is not replaced
    kEmptyFile,         // it holds no bytes; the entry is copied instead
    kNotAFile,          // it cannot be opened as a file (a folder, a device, no permission)
};

// What a call reports while it runs. Every method has an empty default. The events fire alike
// in a dry run.
class PatchObserver {
  public:
    virtual ~PatchObserver() = default;
    // The dictionary was loaded. Returning false stops the call before any entry is processed
    // (status kStoppedByObserver): the package and the dictionary stay as they are and the
    // temporary file is removed.
    virtual bool OnDictionaryLoaded(const DictionaryLoad& /*load*/) { return true; }
    // Whether OnDictionaryLoaded reads DictionaryLoad::text. The parse ends the records' texts
    // with NULs in place, so the text as read costs the call a copy of the whole file in fresh
    // memory; an observer that needs only the figures and the records says false, and the
    // file is read straight into the parse's own memory.
    virtual bool WantsDictionaryText() const { return true; }
    // Before entry index of count is processed.
    virtual void OnEntry(std::uint32_t /*index*/, std::uint32_t /*count*/) {}
    // After an entry's data went to the temporary file: how many bytes it took there.
    virtual void OnEntryDone(std::uint32_t /*index*/, std::uint64_t /*bytes*/) {}
    // An entry was replaced by the file of that name in the replacement folder.
    virtual void OnReplaced(std::uint32_t /*index*/, std::uint64_t /*hash*/,
                            std::uint32_t /*bytes*/) {}
    // A subtitle key of movie entry `index` was looked up: the chunk's offset in the movie, the
    // key, and the number of the dictionary record whose CHI replaces the chunk's text, or
    // kNoRecord.
    static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
    // Whether OnSubtitleKey is called at all. The call holds every key with its text until the
    // writes asked before it went out; an observer that ignores keys says false and spares it.
    virtual bool WantsSubtitleKeys() const { return true; }
    virtual void OnSubtitleKey(std::uint32_t /*index*/, std::uint32_t /*chunkOffset*/,
                               const char* /*key*/, std::uint32_t /*record*/) {}
    // A movie entry went through the subtitle rewriter.
    virtual void OnMovieRewritten(std::uint32_t /*index*/, std::uint64_t /*hash*/,
                                  std::uint32_t /*eligibleChunks*/,
                                  std::uint32_t /*translatedChunks*/) {}
    // After the last entry, for every file of the replacement folder that replaced nothing, in
    // name order.
    virtual void OnReplacementUnused(const std::string& /*name*/, UnusedReplacement /*why*/) {}
};

enum class PatchStatus {
    kDone,                   // the rebuilt package is in place (in a dry run: would be)
    kBadMagic,               // the package is missing, unreadable or not "GKPR"
    kCountMismatch,          // entry count times 20 differs from the table size
    kTablesOutOfReach,       // the tables are larger than a buffer or their positions wrap
    kTruncatedPackage,       // table faultIndex (a PackageTable) ends at faultValue, past the end
    kBadEntryOffset,         // entry faultIndex has offset faultValue: decreasing or past the end
    kEntryTooLarge,          // entry faultIndex holds faultValue bytes, more than one entry can
    kUnsafeTempPath,         // the temporary path names the package or the dictionary file
    kUnsafeDictPath,         // the dictionary path names the package
    kReplacementTooLarge,    // the replacement of entry faultIndex holds faultValue bytes
    kReplacementReadFailed,  // the replacement of entry faultIndex could not be read
    kDictionaryReadFailed,   // the dictionary file exists but could not be read whole
    kTempWriteFailed,        // the temporary file could not be created or written
    kPackageReadFailed,      // the package could not be read at offset faultValue
    kReplaceFailed,          // the rebuilt file could not take the package's place; it is kept
    kStoppedByObserver,      // the observer declined the dictionary
    kInternalError,          // out of memory or another failure inside the call
};
// In every status but kDone and kReplaceFailed, nothing was changed: the package, the
// dictionary file and the replacement folder are as they were and no temporary file is left.

// The parts of a package before the entries' data, as a truncated package names them.
enum class PackageTable : std::uint32_t { kHeader, kPatchList, kEntryTable, kMetadataTable };
const char* PackageTableName(PackageTable table);  // "header", "patch list", ...

struct PatchResult {
    PatchStatus status = PatchStatus::kInternalError;
    std::string message;           // what went wrong, in English, with the path, index or offset
    std::uint32_t faultIndex = 0;  // the entry at fault, where the status names one
    std::uint64_t faultValue = 0;  // the offset or byte count at fault, where it names one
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
// It is called in the stdcall convention on 32-bit Windows. The convention is spelled here so
// that a host's translation units need not see the system headers.
#if defined(_WIN32)
#define RPKG_PROGRESS_CALL __stdcall
#else
#define RPKG_PROGRESS_CALL
#endif
extern "C" {
typedef void(RPKG_PROGRESS_CALL* ProgressCallback)(std::uint32_t index, std::uint32_t count);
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
