// The patch call: rebuilds the package entry by entry into the temporary file and puts the
// rebuilt file in the package's place. Its steps: the header and tables, the dictionary, the
// entry loop, the FXFG record, the tables once more, the flush, the replace.
//
// The package is never lost: every write to the temporary file is checked, the file is flushed
// to disk, and only then does one atomic replace put it over the package. A call that stops
// early removes the temporary file and leaves the package, the dictionary text file and the
// replacement folder as they were. A dry run goes through the same steps with a temporary file
// that only counts what would be written, and neither replaces the package nor touches the
// dictionary file or the folder.
//
// Beside it, a part a file: the package input (positional reads and blocks), the rebuilt output
// (its writer thread, and one queue for the writes and the observer's events), the run of plain
// entries, the replacement folder, and the words for a layout it cannot rebuild.
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "package/call_stopped.h"
#include "package/layout_refusal.h"
#include "package/package_input.h"
#include "package/package_layout.h"
#include "package/plain_run.h"
#include "package/rebuilt_output.h"
#include "package/replacement_folder.h"
#include "package/subtitle_stage.h"
#include "platform/errors.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/file_primitives.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/package_info.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {
namespace {

using namespace platform;

// A movie is read this much at a time: reads into a buffer the first-level cache holds run
// several times faster than reads into a larger one.
constexpr std::uint32_t kMovieWindow = 64u << 10;
// A block that holds at least this many entries has their data written from it, so that it
// passes through memory once; where it holds fewer, larger ones, the writes would cost more
// than they save, and the data stays in the run copied inside the kernel.
constexpr std::uint32_t kBlockWrittenFrom = 8;
// A read costs about as much as copying several KiB more in one, so an entry this large has its
// tag read on its own rather than through a block.
constexpr std::uint32_t kOwnTagRead = 4u << 10;

// The chunk offset a subtitle key begins with: "base=" and eight uppercase hex digits.
std::uint32_t KeyChunkOffset(const char* key) {
    std::uint32_t offset = 0;
    for (int k = 5; k < 13; ++k) {
        const char c = key[k];
        offset = offset << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return offset;
}

bool SamePath(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0 || SameFile(a, b);
}

class NullObserver : public PatchObserver {
  public:
    bool WantsDictionaryText() const override { return false; }
    bool WantsSubtitleKeys() const override { return false; }
};

class Patcher {
  public:
    Patcher(const PatchRequest& request, PatchObserver& observer)
        : req_(request),
          obs_(observer),
          package_(request.packagePath),
          temp_(request.tempPath, request.dryRun, observer),
          replacements_(request.replacementFolder),
          run_(package_, temp_),
          movies_(kMovieWindow) {}

    // The writer's thread goes before the buffers it may still write from.
    ~Patcher() { temp_.StopWriter(); }
    Patcher(const Patcher&) = delete;
    Patcher& operator=(const Patcher&) = delete;

    PatchResult Run();

  private:
    void ReadTables();
    void CheckPaths() const;
    void StartOutput();
    void LoadDictionary();
    void LoopEntries();
    void ProcessEntry(std::uint32_t i);
    bool TryReplacement(std::uint32_t i, std::uint64_t hash);
    void CopyEntry(std::uint32_t i, std::uint64_t hash, std::uint64_t offset, std::uint32_t length);
    void RewriteMovie(std::uint32_t i, std::uint64_t hash, std::uint64_t offset,
                      std::uint32_t length);
    // The first four bytes of entry i at offset, of the given length (at least 4).
    void ReadTag(std::uint32_t i, std::uint64_t offset, std::uint32_t length,
                 std::uint8_t (&tag)[4]);
    // Adds length bytes of the package at offset to the run, written from the block where it
    // holds enough entries.
    void ExtendRun(std::uint64_t offset, std::uint64_t length) {
        run_.Extend(offset, length, writeFromBlock_ && package_.InBlock(offset, length));
    }
    void FinishTables();
    void ReplacePackage();
    // Appends bytes after everything gathered so far.
    void Append(const std::uint8_t* bytes, std::uint32_t n) {
        run_.Append();
        temp_.Append(bytes, n);
    }
    // The temporary file's size once everything gathered is written.
    std::uint64_t OutputSize() const { return temp_.Size() + run_.Length(); }

    // A movie entry as the stream rewriter sees it.
    class MovieEntry : public MovieStream {
      public:
        MovieEntry(Patcher& patcher, std::uint64_t offset) : p_(patcher), offset_(offset) {}
        void Read(std::uint32_t at, std::uint8_t* dst, std::uint32_t n) override {
            if (p_.package_.InBlock(offset_ + at, n)) {
                std::memcpy(dst, p_.package_.BlockAt(offset_ + at), n);
            } else {
                p_.package_.ReadExact(offset_ + at, dst, n);
            }
        }
        void Write(const std::uint8_t* bytes, std::uint32_t n) override { p_.Append(bytes, n); }
        void Pass(std::uint32_t at, std::uint32_t n) override { p_.ExtendRun(offset_ + at, n); }

      private:
        Patcher& p_;
        std::uint64_t offset_;
    };

    const PatchRequest& req_;
    PatchObserver& obs_;
    const bool wantsKeys_ = obs_.WantsSubtitleKeys();
    PackageInput package_;
    RebuiltOutput temp_;
    ReplacementFolder replacements_;
    PatchResult result_;
    PlainRun run_;
    bool writeFromBlock_ = false;  // the block holds enough entries to be written from

    std::uint64_t packageSize_ = kAllBitsSet;
    layout::Header header_{};
    std::uint8_t headerBytes_[20] = {};
    std::uint32_t tablePos_ = 0;
    std::uint32_t metadataPos_ = 0;
    ByteBuffer table_;
    ByteBuffer metadata_;
    ByteBuffer patchList_;
    SubtitleStage stage_;
    MovieStreamRewriter movies_;
};

PatchResult Patcher::Run() {
    ReadTables();
    // From here on the temporary file exists; any stop removes it again.
    StartOutput();
    LoadDictionary();
    result_.entryCount = header_.fileCount;
    LoopEntries();
    replacements_.ForEachUnused([this](const std::string& name, UnusedReplacement why) {
        obs_.OnReplacementUnused(name, why);
    });
    FinishTables();
    result_.bytesWritten = temp_.Size();
    temp_.Finish();
    package_.Close();
    if (!req_.dryRun) ReplacePackage();
    result_.status = PatchStatus::kDone;
    return result_;
}

// The header, checked field by field before the tables it places are read whole.
void Patcher::ReadTables() {
    const std::uint32_t headerSize = layout::HeaderSize(req_.variant);
    if (package_.IsOpen()) packageSize_ = package_.Size();
    // A package that cannot be opened, or ends early, leaves the header zero where it ends.
    table_ = ByteBuffer(headerSize);
    if (package_.IsOpen()) package_.ReadSome(0, table_.data, headerSize);
    header_ = layout::ReadHeader(table_.data, req_.variant);
    RefuseLayout(layout::CheckTables(header_, req_.variant, packageSize_, layout::kRebuildRules),
                 header_, req_.packagePath, packageSize_);
    tablePos_ = static_cast<std::uint32_t>(layout::TablePosition(header_, req_.variant));
    metadataPos_ = tablePos_ + header_.tableSize;
    CheckPaths();
    std::memcpy(headerBytes_, table_.data, headerSize);

    // The tables lie inside the file; a read that comes short means the package changed under
    // the call.
    table_.Resize(header_.tableSize);
    package_.ReadExact(tablePos_, table_.data, header_.tableSize);
    metadata_ = ByteBuffer(header_.metadataSize);
    package_.ReadExact(metadataPos_, metadata_.data, header_.metadataSize);
    if (req_.variant == PackageVariant::kPatch) {
        const std::uint32_t patchBytes = layout::kPatchItemSize * header_.patchCount;
        patchList_ = ByteBuffer(patchBytes);
        package_.ReadExact(layout::kPatchListAt, patchList_.data, patchBytes);
    }
    // The first entry may start inside the tables: the rebuild puts the data behind them anyway.
    RefuseLayout(layout::CheckEntries(table_.data, header_.fileCount,
                                      std::uint64_t{metadataPos_} + header_.metadataSize,
                                      packageSize_, layout::kRebuildRules),
                 header_, req_.packagePath, packageSize_);
}

void Patcher::CheckPaths() const {
    if (SamePath(req_.tempPath, req_.packagePath) || SamePath(req_.tempPath, req_.dictPath)) {
        Refuse(PatchStatus::kUnsafeTempPath,
               "the temporary path " + Quoted(req_.tempPath) +
                   " names the package or the dictionary file; nothing was changed");
    }
    if (SamePath(req_.dictPath, req_.packagePath)) {
        Refuse(PatchStatus::kUnsafeDictPath, "the dictionary path " + Quoted(req_.dictPath) +
                                                 " names the package; nothing was changed");
    }
}

// The header and the tables as read, at their places; the entries' offsets follow as the loop
// sets them, and the tables are written once more behind the loop.
void Patcher::StartOutput() {
    temp_.Create();
    temp_.WriteAt(0, headerBytes_, layout::HeaderSize(req_.variant));
    temp_.WriteAt(tablePos_, table_.data, header_.tableSize);
    temp_.WriteAt(metadataPos_, metadata_.data, header_.metadataSize);
    if (req_.variant == PackageVariant::kPatch) {
        temp_.WriteAt(layout::kPatchListAt, patchList_.data,
                      layout::kPatchItemSize * header_.patchCount);
    }
}

void Patcher::LoadDictionary() {
    if (!stage_.Load(req_.dictPath, obs_.WantsDictionaryText())) {
        Refuse(PatchStatus::kDictionaryReadFailed,
               "cannot read the dictionary file " + Quoted(req_.dictPath) +
                   " whole; the package and the dictionary file are unchanged");
    }
    result_.dictRecords = stage_.RecordCount();
    const bool go = obs_.OnDictionaryLoaded(stage_.Loaded());
    stage_.ReleaseText();
    if (!go) {
        Refuse(PatchStatus::kStoppedByObserver, "stopped after loading the dictionary " +
                                                    Quoted(req_.dictPath) +
                                                    "; nothing was changed");
    }
}

void Patcher::LoopEntries() {
    temp_.BeginOverlap();
    try {
        for (std::uint32_t i = 0; i < header_.fileCount; ++i) ProcessEntry(i);
        run_.Append();
        temp_.EndOverlap();
    } catch (...) {
        temp_.SettleAfterStop();
        throw;
    }
}

void Patcher::ProcessEntry(std::uint32_t i) {
    const std::uint32_t count = header_.fileCount;
    temp_.TellEntry(i, count);
    // The offsets are those read from the package: a row changes only while it is processed.
    const std::uint64_t hash = layout::EntryHash(table_, i);
    const std::uint64_t offset = layout::EntryOffset(table_, i);
    const std::uint64_t end = i + 1 < count ? layout::EntryOffset(table_, i + 1) : packageSize_;
    const std::uint64_t start = OutputSize();
    layout::SetEntryOffset(table_, i, start);
    if (end == offset) {
        ++result_.entriesEmpty;
        replacements_.Note(hash, ReplacementFolder::Use::kEntryWithoutData);
    } else if (!TryReplacement(i, hash)) {
        CopyEntry(i, hash, offset, static_cast<std::uint32_t>(end - offset));
    }
    temp_.TellEntryDone(i, OutputSize() - start);
}

bool Patcher::TryReplacement(std::uint32_t i, std::uint64_t hash) {
    const std::string path = replacements_.PathFor(hash);
    if (path.empty()) return false;
    // Open until the entry is done: the data is appended before the file is closed.
    ReadableFile file;
    std::uint64_t size = 0;
    if (!file.Open(path.c_str(), FILE_SHARE_READ) || !file.Size(size) || size == kAllBitsSet) {
        replacements_.Note(hash, ReplacementFolder::Use::kNotAFile);
        return false;
    }
    if (size == 0) {
        replacements_.Note(hash, ReplacementFolder::Use::kEmpty);
        return false;
    }
    if (size > ByteBuffer::kMaxLength) {
        Refuse(PatchStatus::kReplacementTooLarge,
               "the replacement file " + path + " for entry " + Decimal(i) + " holds " +
                   Decimal(size) + " bytes, more than one entry can hold; the package is unchanged",
               i, size);
    }
    const auto n = static_cast<std::uint32_t>(size);
    ByteBuffer data(n);
    std::uint32_t got = 0;
    if (!file.ReadSome(0, data.data, n, got)) {
        Refuse(PatchStatus::kReplacementReadFailed,
               "cannot read the replacement file " + path + " for entry " + Decimal(i) +
                   "; the package is unchanged",
               i);
    }
    // A file that shrank meanwhile leaves the rest of the buffer zero.
    Append(data.data, n);
    layout::SetEntrySize(table_, i, n | layout::kReplacedBit);
    replacements_.Note(hash, ReplacementFolder::Use::kUsed);
    ++result_.entriesReplaced;
    temp_.TellReplaced(i, hash, n);
    return true;
}

// Of a large entry only the four bytes that tell a movie ("CRID") apart are read here; small
// ones come whole in a block. Other data joins the run of consecutive plain entries.
void Patcher::CopyEntry(std::uint32_t i, std::uint64_t hash, std::uint64_t offset,
                        std::uint32_t length) {
    std::uint8_t tag[4] = {0, 0, 0, 0};
    if (length >= 4) ReadTag(i, offset, length, tag);
    if (length >= 4 && std::memcmp(tag, "CRID", 4) == 0) {
        RewriteMovie(i, hash, offset, length);
        return;
    }
    ExtendRun(offset, length);
    ++result_.entriesCopied;
}

// A movie goes through a window: what it keeps unchanged is written from there or, past the
// window, joins the run like plain data.
void Patcher::RewriteMovie(std::uint32_t i, std::uint64_t hash, std::uint64_t offset,
                           std::uint32_t length) {
    MovieEntry movie(*this, offset);
    const StreamedMovie rewritten = movies_.Rewrite(
        length,
        [this, i](const char* const* keys, std::size_t n, const DictEntry** found) {
            stage_.FindAll(keys, n, found);
            if (!wantsKeys_) return;
            for (std::size_t k = 0; k < n; ++k) {
                temp_.TellSubtitleKey(
                    i, KeyChunkOffset(keys[k]), keys[k],
                    found[k] != nullptr ? stage_.RecordNumber(found[k]) : PatchObserver::kNoRecord);
            }
        },
        movie);
    ++result_.moviesRewritten;
    result_.eligibleChunks += rewritten.eligibleChunks;
    result_.translatedChunks += rewritten.translatedChunks;
    temp_.TellMovieRewritten(i, hash, rewritten.eligibleChunks, rewritten.translatedChunks);
}

void Patcher::ReadTag(std::uint32_t i, std::uint64_t offset, std::uint32_t length,
                      std::uint8_t (&tag)[4]) {
    if (!package_.InBlock(offset, 4)) {
        if (length >= kOwnTagRead) {
            package_.ReadExact(offset, tag, 4);
            return;
        }
        // The block ends with the last entry that fits in it whole, so that a run of small
        // entries goes from block to block and none is split between two.
        const std::uint32_t count = header_.fileCount;
        std::uint64_t end = offset + length;
        std::uint32_t j = i + 1;
        for (; j < count; ++j) {
            const std::uint64_t next =
                j + 1 < count ? layout::EntryOffset(table_, j + 1) : packageSize_;
            if (next - offset > PackageInput::kBlockSize) break;
            end = next;
        }
        // The run still waiting may lie in the block that goes.
        if (run_.FromBlock()) run_.Append();
        temp_.WaitDone(package_.NextBlockHeld());
        package_.ReadBlock(offset, static_cast<std::uint32_t>(end - offset));
        writeFromBlock_ = j - i >= kBlockWrittenFrom;
    }
    std::memcpy(tag, package_.BlockAt(offset), 4);
}

// The tables once more, with the entries' new offsets and sizes and the FXFG record patched.
void Patcher::FinishTables() {
    layout::PatchFxfgRecord(metadata_);
    temp_.WriteAt(tablePos_, table_.data, header_.tableSize);
    temp_.WriteAt(metadataPos_, metadata_.data, header_.metadataSize);
}

// One atomic replace; the package is never deleted first.
void Patcher::ReplacePackage() {
    DWORD replaceError = ERROR_SUCCESS;
    if (!temp_.ReplaceTarget(req_.packagePath, replaceError)) {
        // The system's words for it, as every other failure of a file call is told.
        const int error = rpkg::os::ErrnoFromSystemError(replaceError);
        Refuse(PatchStatus::kReplaceFailed,
               "cannot put the rebuilt file " + Quoted(req_.tempPath) + " in place of " +
                   Quoted(req_.packagePath) +
                   (error != 0 ? " (" + rpkg::os::SystemErrorText(error) + ")" : std::string()) +
                   "; the package is unchanged and the rebuilt file is kept");
    }
    if (!req_.keepInputs) {
        if (req_.dictPath != nullptr) DeleteFileA(req_.dictPath);
        if (req_.replacementFolder != nullptr) RemoveDirectoryA(req_.replacementFolder);
    }
}

}  // namespace

PatchResult PatchPackage(const PatchRequest& request, PatchObserver* observer) {
    NullObserver none;
    PatchObserver& obs = observer != nullptr ? *observer : none;
    auto stopped = [](PatchStatus status, std::string message, std::uint32_t index = 0,
                      std::uint64_t value = 0) {
        PatchResult result;
        result.status = status;
        result.message = std::move(message);
        result.faultIndex = index;
        result.faultValue = value;
        return result;
    };
    try {
        Patcher patcher(request, obs);
        return patcher.Run();
    } catch (CallStopped& stop) {
        return stopped(stop.status, std::move(stop.message), stop.index, stop.value);
    } catch (const std::bad_alloc&) {
        return stopped(PatchStatus::kInternalError, "out of memory; the package is unchanged");
    } catch (const std::exception& e) {
        return stopped(PatchStatus::kInternalError,
                       std::string("internal error: ") + e.what() + "; the package is unchanged");
    } catch (...) {
        return stopped(PatchStatus::kInternalError, "internal error; the package is unchanged");
    }
}

}  // namespace rpkgpatch
