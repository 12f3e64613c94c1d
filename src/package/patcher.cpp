// The patch call: rebuilds the package entry by entry into the temporary file and puts the
// rebuilt file in the package's place.
//
// The package is never lost: every write to the temporary file is checked, the file is flushed
// to disk, and only then does one atomic replace put it over the package. A call that stops
// early removes the temporary file and leaves the package, the dictionary text file and the
// replacement folder as they were.
//
// A dry run goes through the same steps with a temporary file that only counts what would be
// written, and neither replaces the package nor touches the dictionary file or the folder.
//
// Inside the call the package stays open for reading (read sharing) and the temporary file open
// for writing (write sharing); the temporary file's size is tracked from the checked writes;
// runs of plain entries are copied inside the kernel where the platform can and their pages line
// up in both files, and through the process in pieces that end on the rebuilt file's pages where
// they do not; runs of small ones are written from the block they were read in to see their
// tags, small writes are gathered in a buffer, the replacement folder is listed once, movies go
// through a window rather than being held whole, and subtitle keys are looked up through a hash
// index where the dictionary allows one. Every read of the package says where it reads (no
// positioning first), and in the entry loop the writes and copies are made on a second thread
// while the call reads on, with the observer's events held until the writes before them went
// out. None of this changes the rebuilt bytes, the events, or how and where a failure stops the
// call.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "package/package_layout.h"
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

// Appends smaller than this are gathered. The buffer and the movie window stay in the second-level
// cache together: a movie's unchanged chunks pass through both, and a gather buffer larger than
// that cache made every byte of them go out to memory and back once more.
constexpr std::uint32_t kWriteBuffer = 128u << 10;
// A movie is read this much at a time. Reads into a buffer the first-level cache holds run at
// three times the speed of reads into a larger one (512 MB read in 64 KiB pieces: 65 ms; in
// 256 KiB pieces: 190 ms).
constexpr std::uint32_t kMovieWindow = 64u << 10;
// Small entries are read a block at a time to see their tags. A block of this size stays in the
// first-level cache while it is written.
constexpr std::uint32_t kBlock = 64u << 10;
// A block that holds at least this many entries has their data written from it, so that it
// passes through memory once (a block read to see the tags and an in-kernel copy of the same
// bytes later took it from memory twice). Where a block holds fewer, larger entries, the writes
// would cost more than they save: the data stays in the run copied inside the kernel.
constexpr std::uint32_t kBlockWrittenFrom = 8;
// A read costs about as much as copying 10 KiB more in one, so an entry this large or larger
// has its tag read on its own and its data copied inside the kernel, rather than read through
// a block.
constexpr std::uint32_t kOwnTagRead = 4u << 10;
// A run of plain entries that lies at another place within a page in the rebuilt file than in
// the package goes through buffers of this size: the calling thread reads one while the writer's
// thread writes those before it, and the pieces end on multiples of this size in the rebuilt
// file, so that every write but a run's first and last covers whole pages. The kernel's own copy
// of such a run costs half as much again as one whose pages line up (ext4: 881 MB copied in
// 0.21 s lined up, 0.31 s shifted by a byte or by 64; the same shifted through 128 KiB buffers in
// one thread, 0.20 s), and the rebuilt file is shifted from the first entry whose size changes
// on.
constexpr std::uint32_t kCopyPiece = 128u << 10;
// The buffers of the copy through the process, used in turn: eight of them keep the writer busy
// while the reader is a few pieces ahead, and stay within the second-level cache.
constexpr std::uint32_t kCopyBuffers = 8;
// Runs whose offsets in the package and in the rebuilt file are the same within a page are
// copied inside the kernel, where a file system may share their blocks instead of writing them.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint32_t kReplacementPathSize = 1024;

// Stops the call. Carries what the result says.
struct CallStopped {
    PatchStatus status;
    std::string message;
    std::uint32_t index = 0;
    std::uint64_t value = 0;
};

std::string Decimal(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, v);
    return text;
}

std::string Quoted(const char* path) {
    return path == nullptr ? "(none)" : std::string(path);
}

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

// The driver's reads of the package, open for the whole call: a failing read stops the call.
class PackageInput {
  public:
    explicit PackageInput(const char* path) : path_(path) {
        if (path != nullptr) file_.Open(path, FILE_SHARE_READ);
    }

    bool IsOpen() const { return file_.IsOpen(); }
    ReadableFile& File() { return file_; }

    std::uint64_t Size() {
        std::uint64_t size = 0;
        return file_.Size(size) ? size : kAllBitsSet;
    }

    // Reads what the file holds of n bytes at offset; a read at or past the end delivers fewer
    // bytes or none. Only a failing read stops the call. Every read says where it reads, so
    // that none needs a positioning first (a tag read every few entries would need one each).
    std::uint32_t ReadSome(std::uint64_t offset, void* dst, std::uint32_t n) {
        std::uint32_t got = 0;
        if (!file_.ReadAt(offset, dst, n, got)) Fail(offset);
        return got;
    }

    // Reads exactly n bytes of entry data; less means the package changed under the call.
    void ReadExact(std::uint64_t offset, std::uint8_t* dst, std::uint32_t n) {
        if (ReadSome(offset, dst, n) != n) Fail(offset);
    }

    // True when the n bytes at offset lie in the block last read.
    bool InBlock(std::uint64_t offset, std::uint64_t n) const {
        return offset >= blockStart_ && offset - blockStart_ <= blockLength_ &&
               blockLength_ - (offset - blockStart_) >= n;
    }
    // The bytes at offset, which lie in the block.
    const std::uint8_t* BlockAt(std::uint64_t offset) const {
        return blocks_[block_].data() + (offset - blockStart_);
    }
    // The blocks take turns, so that one is read while those before it are written from. The
    // number of the last write from the block that the next read fills (0: none), which must be
    // done before the read; and the number of a write from the block last read.
    std::uint64_t NextBlockHeld() const { return blockHeld_[(block_ + 1) % kBlocks]; }
    void HoldBlock(std::uint64_t write) { blockHeld_[block_] = write; }
    // Reads the n bytes at offset (at least 4, at most kBlock) as the block, in the next of
    // the blocks; the package ending early leaves it shorter, and less than 4 bytes stops the
    // call.
    void ReadBlock(std::uint64_t offset, std::uint32_t n) {
        block_ = (block_ + 1) % kBlocks;
        blockHeld_[block_] = 0;
        blocks_[block_].resize(kBlock);
        blockLength_ = 0;
        blockStart_ = offset;
        blockLength_ = ReadSome(offset, blocks_[block_].data(), n);
        if (blockLength_ < 4) Fail(offset);
    }

    void Close() { file_.Close(); }

    // Stops the call as a failed read of the package at offset.
    [[noreturn]] void Fail(std::uint64_t offset) {
        throw CallStopped{PatchStatus::kPackageReadFailed,
                          "cannot read the package " + Quoted(path_) + " at offset " +
                              Decimal(offset) + "; it is unchanged",
                          0, offset};
    }

  private:
    static constexpr int kBlocks = 4;

    const char* path_;
    ReadableFile file_;
    std::vector<std::uint8_t> blocks_[kBlocks];
    std::uint64_t blockHeld_[kBlocks] = {};
    int block_ = 0;
    std::uint64_t blockStart_ = 0;
    std::uint32_t blockLength_ = 0;
};

// The temporary file as the driver writes it: small appends are gathered, every write is
// checked and a failing one stops the call, and a file that is not put in the package's place
// is removed when the output goes away. In a dry run it is a sink: nothing is created, and
// writes only count.
//
// Between BeginOverlap and EndOverlap (the entry loop) the writes and in-kernel copies are made
// on a second thread, in the order they were asked for, while the call reads on: the same
// system calls with the same arguments as on the calling thread, only earlier or later. Bytes
// gathered here go out from one of two buffers, so that one fills while the other is written;
// bytes that the caller holds (a block, a piece of the buffered copy) are written from where
// they lie, and the caller leaves them alone until the write's number is Done. A write that
// fails stops the writing; the call learns of it at its next request or wait (as an
// OutputFailed) and then stops as it would have stopped at that write. Outside the loop, and
// where no thread can be had, every write is made at once on the calling thread.
class RebuildOutput {
  public:
    // Thrown on the calling thread when the writer's thread stopped at a failure; Failure()
    // rethrows what stopped it.
    struct OutputFailed {};

    RebuildOutput(const char* path, bool dryRun) : path_(path), dryRun_(dryRun) {
        for (std::vector<std::uint8_t>& buffer : gathered_) buffer.reserve(kWriteBuffer);
    }
    // The thread goes before the file can be removed and before the buffers it writes from.
    ~RebuildOutput() { StopWriter(); }

    void Create() {
        if (path_ == nullptr) Fail("no temporary path was given");
        if (dryRun_) return;
        // A read-only, hidden or system file in the way is made writable, as for any write.
        SetFileAttributesA(path_, FILE_ATTRIBUTE_NORMAL);
        if (!file_.Open(path_, CREATE_ALWAYS, FILE_SHARE_WRITE,
                        WritableFile::IfAbandoned::kRemove)) {
            Fail("cannot create it");
        }
    }

    std::uint64_t Size() const { return size_ + Pending().size(); }

    // From here on writes go to the writer's thread, where one can be had.
    void BeginOverlap() {
        if (dryRun_ || thread_ != nullptr || !toWriter_.Valid() || !toCaller_.Valid()) return;
        stop_.store(false);
        thread_ = StartThread(&RebuildOutput::RunWriter, this);
    }

    // Waits for every write asked for, and ends the writer's thread; stops the call as the
    // first failed write would have stopped it.
    void EndOverlap() {
        if (thread_ == nullptr) return;
        WaitDone(asked_);
        StopWriter();
        if (failure_) std::rethrow_exception(failure_);
    }

    // Ends the writer's thread, whatever it was doing: what it had not written yet is dropped.
    void StopWriter() {
        if (thread_ == nullptr) return;
        stop_.store(true);
        toWriter_.Set();
        JoinThread(thread_);
        thread_ = nullptr;
    }

    bool Overlapping() const { return thread_ != nullptr; }
    // Whether the writes numbered up to `number` went out (numbers start at 1; 0 is always
    // done). False also when one of them failed.
    bool Done(std::uint64_t number) const { return number <= done_.load(); }
    // Whether the writer's thread stopped at a failure, and the exception it stopped with.
    bool Failed() const { return failed_.load(); }
    const std::exception_ptr& Failure() const { return failure_; }
    // The number of the last write asked for.
    std::uint64_t Asked() const { return asked_; }

    // Waits until the writes numbered up to `number` went out; throws OutputFailed when the
    // writer stopped at a failure first.
    void WaitDone(std::uint64_t number) {
        for (int spin = 0; spin < kSpins && !Done(number) && !Failed(); ++spin) Pause();
        while (!Done(number)) {
            if (Failed()) throw OutputFailed{};
            callerSleeps_.store(true);
            if (Done(number) || Failed()) {
                callerSleeps_.store(false);
                continue;
            }
            toCaller_.Wait();
            callerSleeps_.store(false);
        }
    }
    // Waits for every write asked for.
    void WaitAll() { WaitDone(asked_); }
    // The same, for the unwinding of a call that stops: a failure is told by Failed().
    void SettleAll() {
        try {
            WaitAll();
        } catch (const OutputFailed&) {
        }
    }

    void WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
        if (n == 0) return;
        Flush();
        WaitAll();
        WriteNow(offset, bytes, n);
        size_ = std::max(size_, offset + n);
    }

    // Appends bytes that the caller may change as soon as this returns: gathered, or (large
    // ones) written by this thread once the writes before them went out.
    void Append(const std::uint8_t* bytes, std::uint32_t n) {
        if (n == 0) return;
        if (dryRun_) {
            // Nothing is gathered for a sink: the bytes would only be copied to be dropped, and
            // a movie's unchanged chunks all come this way.
            size_ += n;
            return;
        }
        if (Pending().size() + n <= kWriteBuffer) {
            Pending().insert(Pending().end(), bytes, bytes + n);
            return;
        }
        Flush();
        if (n >= kWriteBuffer / 2) {
            WriteAt(size_, bytes, n);
        } else {
            Pending().assign(bytes, bytes + n);
        }
    }

    // Appends n bytes with a write of their own, after what is gathered: for blocks whose
    // gathering would only copy them once more. The caller leaves them alone until the number
    // it is given is Done.
    std::uint64_t AppendUnbuffered(const std::uint8_t* bytes, std::uint32_t n) {
        if (n == 0) return 0;
        Flush();
        if (dryRun_) {
            size_ += n;
            return 0;
        }
        return Write(size_, bytes, n, true);
    }

    // Appends length bytes of the package from offset, inside the kernel where the platform
    // can and they lie at the same place within a page in both files; false when they do not
    // or it cannot, and the caller must copy through a buffer. The first copy is made at once
    // and tells whether the platform can; later ones go to the writer's thread.
    bool AppendInKernel(PackageInput& package, std::uint64_t offset, std::uint64_t length) {
        Flush();
        if (dryRun_) {
            // The entries' ranges lie inside the package, as the offsets were checked to.
            size_ += length;
            return true;
        }
        // Where the platform said it cannot, it is not asked again.
        if (inKernel_ == InKernel::kNo || (offset - size_) % kPage != 0) return false;
        if (Overlapping() && inKernel_ == InKernel::kYes) {
            Ask(Job{Job::Kind::kCopy, size_, nullptr, length, offset, &package});
            size_ += length;
            return true;
        }
        WaitAll();
        if (!CopyNow(package, offset, length, size_)) {
            inKernel_ = InKernel::kNo;
            return false;
        }
        inKernel_ = InKernel::kYes;
        size_ += length;
        return true;
    }

    // Flushes everything to disk and closes the file.
    void Finish() {
        Flush();
        if (dryRun_) return;
        WaitAll();
        if (!file_.Sync()) Fail("cannot flush it to disk");
        if (!file_.Close()) Fail("cannot close it");
    }

    // Puts the finished file in place of target; false with the system's error when the
    // rename fails, and the rebuilt file then stays for the user.
    bool ReplaceTarget(const char* target, DWORD& error) {
        if (file_.Commit(target)) return true;
        error = file_.Error();
        file_.Keep();
        return false;
    }

  private:
    // One request to the writer's thread: a write of bytes at an offset, or an in-kernel copy
    // of a range of the package behind what the file holds (at `offset`).
    struct Job {
        enum class Kind { kWrite, kCopy };
        Kind kind;
        std::uint64_t offset;
        const std::uint8_t* bytes;
        std::uint64_t length;
        std::uint64_t from;  // a copy's offset in the package
        PackageInput* package;
    };
    // Requests under way at once: enough for a block or a gathered buffer to be read and
    // filled while those before it are written.
    static constexpr std::uint64_t kJobs = 64;
    // Either thread looks this many times (some tens of microseconds) for what it waits for
    // before it sleeps: the other one is mostly about to answer, and a sleep and a wakeup cost
    // two system calls and a switch of threads (a block of small entries asked for one each).
    static constexpr int kSpins = 1000;
    static void Pause() {
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    enum class InKernel { kUnknown, kYes, kNo };

    std::vector<std::uint8_t>& Pending() {
        return gathered_[current_];
    }
    const std::vector<std::uint8_t>& Pending() const {
        return gathered_[current_];
    }

    // Writes the gathered bytes and gathers on in the other buffer, once its last write went
    // out.
    void Flush() {
        if (Pending().empty()) return;
        const std::uint64_t number =
            Write(size_, Pending().data(), static_cast<std::uint32_t>(Pending().size()), true);
        gatheredDone_[current_] = number;
        current_ ^= 1;
        WaitDone(gatheredDone_[current_]);
        Pending().clear();
    }

    // Writes n bytes at offset, on the writer's thread while it runs (the bytes must then stay
    // until the returned number is Done) or at once; grows the size the call sees.
    std::uint64_t Write(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n,
                        bool held) {
        std::uint64_t number = 0;
        if (held && Overlapping()) {
            number = Ask(Job{Job::Kind::kWrite, offset, bytes, n, 0, nullptr});
        } else {
            WaitAll();
            WriteNow(offset, bytes, n);
        }
        size_ = std::max(size_, offset + n);
        return number;
    }

    // Hands a request to the writer's thread once it has room for it; returns its number.
    std::uint64_t Ask(const Job& job) {
        WaitDone(asked_ + 1 > kJobs ? asked_ + 1 - kJobs : 0);
        jobs_[asked_ % kJobs] = job;
        asked_ += 1;
        published_.store(asked_);
        if (writerSleeps_.load()) toWriter_.Set();
        return asked_;
    }

    // The writer's thread: the requests in order, until it is stopped or one fails.
    static void RunWriter(void* self) {
        static_cast<RebuildOutput*>(self)->Serve();
    }
    void Serve() {
        std::uint64_t next = done_.load();
        for (;;) {
            if (stop_.load()) return;
            for (int spin = 0; spin < kSpins && next == published_.load() && !stop_.load();
                 ++spin) {
                Pause();
            }
            if (next == published_.load()) {
                writerSleeps_.store(true);
                if (next == published_.load() && !stop_.load()) toWriter_.Wait();
                writerSleeps_.store(false);
                continue;
            }
            const Job job = jobs_[next % kJobs];
            try {
                if (job.kind == Job::Kind::kWrite) {
                    WriteNow(job.offset, job.bytes, static_cast<std::uint32_t>(job.length));
                } else if (!CopyNow(*job.package, job.from, job.length, job.offset)) {
                    // The platform said it cannot, after a copy between the same two files
                    // went through: taken as the copy's failure.
                    CopyFailed(job.length, job.offset, 0);
                }
            } catch (...) {
                failure_ = std::current_exception();
                failed_.store(true);
                if (callerSleeps_.load()) toCaller_.Set();
                return;
            }
            next += 1;
            done_.store(next);
            if (callerSleeps_.load()) toCaller_.Set();
        }
    }

    // The system calls of one write; a failure stops the call.
    void WriteNow(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
        if (dryRun_) return;
        if (!file_.Seek(offset)) Fail("cannot position it at " + Decimal(offset));
        if (!file_.WriteAt(offset, bytes, n)) {
            Fail("a write of " + Decimal(n) + " bytes at offset " + Decimal(offset) +
                 (file_.CameShort() ? " came short" : " failed"));
        }
    }

    // The system calls of one in-kernel copy to offset `to`, the file's end; false when the
    // platform cannot copy inside the kernel and nothing was copied. A failure stops the call.
    bool CopyNow(PackageInput& package, std::uint64_t offset, std::uint64_t length,
                 std::uint64_t to) {
        std::uint64_t copied = 0;
        if (!file_.AppendFrom(package.File(), offset, length, copied)) {
            if (copied == 0 && file_.Error() == ERROR_NOT_SUPPORTED) return false;
            CopyFailed(length, to, copied);
        }
        if (copied != length) package.Fail(offset + copied);
        return true;
    }

    [[noreturn]] void CopyFailed(std::uint64_t length, std::uint64_t to, std::uint64_t copied) {
        Fail("an in-kernel copy of " + Decimal(length) + " bytes to offset " + Decimal(to) +
             " failed after " + Decimal(copied) + " bytes");
    }

    // Stops the call as a failed write of the temporary file, with the system's reason when the
    // failing call left one ("No space left on device").
    [[noreturn]] void Fail(const std::string& what) {
        const std::uint32_t error = file_.Error();
        const std::string reason =
            error == 0 ? std::string()
                       : rpkg::os::SystemErrorText(rpkg::os::ErrnoFromSystemError(error));
        throw CallStopped{PatchStatus::kTempWriteFailed,
                          "cannot write the temporary file " + Quoted(path_) + ": " + what +
                              (reason.empty() ? "" : " (" + reason + ")") +
                              "; the package is unchanged"};
    }

    const char* path_;
    bool dryRun_;
    WritableFile file_;
    std::uint64_t size_ = 0;  // bytes in the file once what was asked for is written
    std::vector<std::uint8_t> gathered_[2];
    std::uint64_t gatheredDone_[2] = {0, 0};  // the number of each buffer's last write
    int current_ = 0;                         // the buffer that gathers
    InKernel inKernel_ = InKernel::kUnknown;

    // Between the two threads. The caller writes jobs_ below published_ and reads failure_
    // once failed_ is set; the writer's thread reads jobs_ below published_ and writes the
    // file. Each side sleeps on its event after saying so, and is woken by the other.
    WorkerThread* thread_ = nullptr;
    Job jobs_[kJobs] = {};
    std::uint64_t asked_ = 0;  // the caller's count of published_
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> writerSleeps_{false};
    std::atomic<bool> callerSleeps_{false};
    std::exception_ptr failure_;
    WakeEvent toWriter_;
    WakeEvent toCaller_;
};

// The replacement folder, listed once. A file is looked for only where the listing has its
// name; names compare as the platform's file system compares them. What became of each file is
// kept, so that those that replaced nothing can be named after the entries.
class ReplacementFolder {
  public:
    enum class Use { kUnasked, kEntryWithoutData, kEmpty, kNotAFile, kUsed };

    explicit ReplacementFolder(const char* folder) : folder_(folder) {
        if (folder == nullptr) return;
        std::vector<std::string> names;
        if (!ListDirectory(folder, names)) return;
        for (std::string& name : names) {
            std::string key = Normalized(name);
            files_.emplace(std::move(key), File{std::move(name), Use::kUnasked});
        }
    }

    // The path of the replacement file for hash, or an empty string when the folder has none.
    // A path that would be cut at 1023 characters names no file.
    std::string PathFor(std::uint64_t hash) const {
        if (folder_ == nullptr || files_.empty()) return {};
        const std::string name = ReplacementFileName(hash);
        if (files_.count(Normalized(name)) == 0) return {};
        if (std::strlen(folder_) + 1 + name.size() > kReplacementPathSize - 1) return {};
        return std::string(folder_) + '\\' + name;
    }

    // Records what became of the file for hash; a later, better use wins (used over empty or
    // unopenable, over an entry without data).
    void Note(std::uint64_t hash, Use use) {
        if (files_.empty()) return;
        const auto it = files_.find(Normalized(ReplacementFileName(hash)));
        if (it != files_.end() && use > it->second.use) it->second.use = use;
    }

    // Calls report(name, why) for every file that replaced nothing, in name order.
    template <typename Report>
    void ForEachUnused(Report&& report) const {
        std::map<std::string, UnusedReplacement> unused;
        for (const auto& [key, file] : files_) {
            switch (file.use) {
                case Use::kUsed:
                    break;
                case Use::kUnasked:
                    unused.emplace(file.name, UnusedReplacement::kNoSuchEntry);
                    break;
                case Use::kEntryWithoutData:
                    unused.emplace(file.name, UnusedReplacement::kEntryWithoutData);
                    break;
                case Use::kEmpty:
                    unused.emplace(file.name, UnusedReplacement::kEmptyFile);
                    break;
                case Use::kNotAFile:
                    unused.emplace(file.name, UnusedReplacement::kNotAFile);
                    break;
            }
        }
        for (const auto& [name, why] : unused) report(name, why);
    }

  private:
    struct File {
        std::string name;
        Use use;
    };

    static std::string Normalized(std::string name) {
        if (kCaseInsensitiveNames) {
            for (char& c : name) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return name;
    }

    const char* folder_;
    std::unordered_map<std::string, File> files_;
};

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
          temp_(request.tempPath, request.dryRun),
          replacements_(request.replacementFolder),
          movies_(kMovieWindow) {}

    // The writer's thread goes before the buffers it may still write from.
    ~Patcher() { temp_.StopWriter(); }

    PatchResult Run();

  private:
    // An observer event of the entry loop, held until the writes asked for before it went out:
    // a call that stops at a failed write tells the observer what it told it before, no more.
    struct HeldEvent {
        enum class Kind { kEntry, kEntryDone, kReplaced, kSubtitleKey, kMovieRewritten };
        Kind kind;
        std::uint64_t after;  // the number of the last write asked for before it
        std::uint32_t index;
        std::uint64_t value;   // the count, the bytes, the hash, or where the key's text lies
        std::uint32_t first;   // the replacement's size, the chunk's offset or the eligible chunks
        std::uint32_t second;  // the record, or the translated chunks
    };
    // Whether an event may reach the observer at once: none is held, and no write is under way.
    bool NothingHeld() const { return heldFirst_ == held_.size() && temp_.Done(temp_.Asked()); }
    // Tells the observer of the event once the writes before it went out (at once where none
    // is under way).
    void Tell(const HeldEvent& event);
    // The same for a subtitle key: its text is kept while the event is held.
    void TellKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                 std::uint32_t record);
    // Tells the observer of the held events whose writes went out, in order.
    void TellReady();
    // Waits for every write asked for and tells the observer of every held event: what comes
    // next reaches the observer directly.
    void CatchUp();
    void Deliver(const HeldEvent& event);
    void LoopEntries();

    [[noreturn]] void Refuse(PatchStatus status, std::string message, std::uint32_t index = 0,
                             std::uint64_t value = 0) {
        throw CallStopped{status, std::move(message), index, value};
    }
    void LoadDictionary();
    // Stops the call with the status and message of a layout problem; returns when there is
    // none.
    void RefuseLayout(const layout::Problem& problem);
    void CheckTables();
    void CheckPaths();
    void CheckEntries();
    void ProcessEntry(std::uint32_t i);
    bool TryReplacement(std::uint32_t i, std::uint64_t hash);
    void CopyEntry(std::uint32_t i, std::uint64_t hash, std::uint64_t offset, std::uint32_t length);
    // Appends the run of plain entries gathered so far.
    void FlushRun();
    // Adds length bytes of the package at offset to the run, flushing it first if it does not
    // end there or comes from elsewhere (the block against the file).
    void ExtendRun(std::uint64_t offset, std::uint64_t length);
    // The first four bytes of entry i at offset, of the given length (at least 4).
    void ReadTag(std::uint32_t i, std::uint64_t offset, std::uint32_t length,
                 std::uint8_t (&tag)[4]);
    // Appends bytes after everything gathered so far.
    void Append(const std::uint8_t* bytes, std::uint32_t n) {
        FlushRun();
        temp_.Append(bytes, n);
    }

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
    // The temporary file's size once everything gathered is written.
    std::uint64_t OutputSize() const { return temp_.Size() + runLength_; }

    const PatchRequest& req_;
    PatchObserver& obs_;
    const bool wantsKeys_ = obs_.WantsSubtitleKeys();
    PackageInput package_;
    RebuildOutput temp_;
    ReplacementFolder replacements_;
    PatchResult result_;
    // The buffered copy's pieces, in turns: one is read while those before it are written,
    // each with the number of the write that must go out before it is read into again.
    std::vector<std::uint8_t> scratch_[kCopyBuffers];
    std::uint64_t scratchHeld_[kCopyBuffers] = {};
    std::uint32_t scratchNext_ = 0;
    // The held events from heldFirst_ on, and the texts of their keys: the text at number n
    // (counted over the whole call) lies at heldKeys_[n - heldKeysBase_].
    std::vector<HeldEvent> held_;
    std::size_t heldFirst_ = 0;
    std::string heldKeys_;
    std::uint64_t heldKeysBase_ = 0;
    bool observerThrew_ = false;
    std::uint64_t runStart_ = 0;
    std::uint64_t runLength_ = 0;
    bool runInBlock_ = false;      // the run lies in the package's block and is written from there
    bool writeFromBlock_ = false;  // the block holds enough entries to be written from

    std::uint64_t packageSize_ = kAllBitsSet;
    layout::Header header_{};
    std::uint32_t tablePos_ = 0;
    std::uint32_t metadataPos_ = 0;
    ByteBuffer table_;
    ByteBuffer metadata_;
    ByteBuffer patchList_;
    SubtitleStage stage_;
    MovieStreamRewriter movies_;
};

void Patcher::RefuseLayout(const layout::Problem& p) {
    const std::string package = Quoted(req_.packagePath);
    switch (p.fault) {
        case layout::Fault::kNone:
            return;
        case layout::Fault::kBadMagic:
            Refuse(PatchStatus::kBadMagic,
                   "the package " + package +
                       " is missing, unreadable or does not begin with \"GKPR\"");
        case layout::Fault::kCountMismatch:
            Refuse(PatchStatus::kCountMismatch,
                   "the package " + package + " has " + Decimal(header_.fileCount) +
                       " entries but an entry table of " + Decimal(header_.tableSize) + " bytes");
        case layout::Fault::kTablesOutOfReach:
            Refuse(PatchStatus::kTablesOutOfReach,
                   "the package " + package + " has tables beyond reach (table " +
                       Decimal(header_.tableSize) + " bytes, metadata " +
                       Decimal(header_.metadataSize) + " bytes, patch list " +
                       Decimal(std::uint64_t{layout::kPatchItemSize} * header_.patchCount) +
                       " bytes); nothing was changed");
        case layout::Fault::kTruncated:
            Refuse(PatchStatus::kTruncatedPackage,
                   "the package " + package + " is truncated: its " + PackageTableName(p.table) +
                       " would end at byte " + Decimal(p.value) + ", past the end of the file (" +
                       Decimal(packageSize_) + " bytes); nothing was changed",
                   static_cast<std::uint32_t>(p.table), p.value);
        case layout::Fault::kOffsetPastEnd:
            Refuse(PatchStatus::kBadEntryOffset,
                   "entry " + Decimal(p.index) + " of " + package + " has offset " +
                       Decimal(p.value) + ", beyond the end of the package (" +
                       Decimal(packageSize_) + " bytes); nothing was changed",
                   p.index, p.value);
        case layout::Fault::kOffsetInTables:
            Refuse(PatchStatus::kBadEntryOffset,
                   "entry " + Decimal(p.index) + " of " + package + " has offset " +
                       Decimal(p.value) +
                       ", before the end of the metadata table; nothing was changed",
                   p.index, p.value);
        case layout::Fault::kOffsetFalls:
            Refuse(PatchStatus::kBadEntryOffset,
                   "entry " + Decimal(p.index) + " of " + package + " has offset " +
                       Decimal(p.value) + ", below the entry before it; nothing was changed",
                   p.index, p.value);
        case layout::Fault::kEntryTooLarge:
            Refuse(PatchStatus::kEntryTooLarge,
                   "entry " + Decimal(p.index) + " of " + package + " holds " + Decimal(p.value) +
                       " bytes, more than one entry can hold (" + Decimal(ByteBuffer::kMaxLength) +
                       "); nothing was changed",
                   p.index, p.value);
    }
}

void Patcher::CheckTables() {
    // The header as read, zeros where the file ends early; its fields are checked first, then
    // whether the tables lie inside the file.
    RefuseLayout(layout::CheckTables(header_, req_.variant, packageSize_, layout::kRebuildRules));
    tablePos_ = static_cast<std::uint32_t>(layout::TablePosition(header_, req_.variant));
    metadataPos_ = tablePos_ + header_.tableSize;
}

void Patcher::CheckPaths() {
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

void Patcher::CheckEntries() {
    // The first entry may start inside the tables: the rebuild puts the data behind them anyway.
    RefuseLayout(layout::CheckEntries(table_.data, header_.fileCount,
                                      std::uint64_t{metadataPos_} + header_.metadataSize,
                                      packageSize_, layout::kRebuildRules));
}

PatchResult Patcher::Run() {
    const std::uint32_t headerSize = layout::HeaderSize(req_.variant);
    if (package_.IsOpen()) packageSize_ = package_.Size();

    // The header. A package that cannot be opened leaves it zero.
    table_ = ByteBuffer(headerSize);
    if (package_.IsOpen()) package_.ReadSome(0, table_.data, headerSize);
    header_ = layout::ReadHeader(table_.data, req_.variant);
    CheckTables();
    CheckPaths();
    std::uint8_t headerBytes[20];
    std::memcpy(headerBytes, table_.data, headerSize);

    // The tables lie inside the file, so they are read whole; a read that comes short means
    // the package changed under the call.
    const std::uint32_t patchBytes = layout::kPatchItemSize * header_.patchCount;
    table_.Resize(header_.tableSize);
    package_.ReadExact(tablePos_, table_.data, header_.tableSize);
    metadata_ = ByteBuffer(header_.metadataSize);
    package_.ReadExact(metadataPos_, metadata_.data, header_.metadataSize);
    if (req_.variant == PackageVariant::kPatch) {
        patchList_ = ByteBuffer(patchBytes);
        package_.ReadExact(layout::kPatchListAt, patchList_.data, patchBytes);
    }
    CheckEntries();

    // From here on the temporary file exists; any stop removes it again.
    temp_.Create();
    temp_.WriteAt(0, headerBytes, headerSize);
    temp_.WriteAt(tablePos_, table_.data, header_.tableSize);
    temp_.WriteAt(metadataPos_, metadata_.data, header_.metadataSize);
    if (req_.variant == PackageVariant::kPatch) {
        temp_.WriteAt(layout::kPatchListAt, patchList_.data, patchBytes);
    }

    LoadDictionary();

    result_.entryCount = header_.fileCount;
    LoopEntries();
    replacements_.ForEachUnused([this](const std::string& name, UnusedReplacement why) {
        obs_.OnReplacementUnused(name, why);
    });

    layout::PatchFxfgRecord(metadata_);
    temp_.WriteAt(tablePos_, table_.data, header_.tableSize);
    temp_.WriteAt(metadataPos_, metadata_.data, header_.metadataSize);
    result_.bytesWritten = temp_.Size();
    temp_.Finish();
    package_.Close();
    if (req_.dryRun) {
        result_.status = PatchStatus::kDone;
        return result_;
    }

    // One atomic replace; the package is never deleted first.
    DWORD replaceError = ERROR_SUCCESS;
    if (!temp_.ReplaceTarget(req_.packagePath, replaceError)) {
        Refuse(PatchStatus::kReplaceFailed,
               "cannot put the rebuilt file " + Quoted(req_.tempPath) + " in place of " +
                   Quoted(req_.packagePath) + " (error " + Decimal(replaceError) +
                   "); the package is unchanged and the rebuilt file is kept");
    }
    if (!req_.keepInputs) {
        if (req_.dictPath != nullptr) DeleteFileA(req_.dictPath);
        if (req_.replacementFolder != nullptr) RemoveDirectoryA(req_.replacementFolder);
    }
    result_.status = PatchStatus::kDone;
    return result_;
}

void Patcher::LoopEntries() {
    temp_.BeginOverlap();
    try {
        for (std::uint32_t i = 0; i < header_.fileCount; ++i) ProcessEntry(i);
        FlushRun();
        CatchUp();
        temp_.EndOverlap();
    } catch (...) {
        // What stopped the call came after every write asked for and every event held: those
        // go first, as they would have gone had the writes been made at once. An exception of
        // the observer's own is its answer to an event that came after them all.
        if (!observerThrew_) {
            temp_.SettleAll();
            TellReady();
            if (temp_.Failed()) std::rethrow_exception(temp_.Failure());
        }
        throw;
    }
}

void Patcher::Tell(const HeldEvent& event) {
    if (NothingHeld()) {
        Deliver(event);
        return;
    }
    held_.push_back(event);
    held_.back().after = temp_.Asked();
    TellReady();
}

void Patcher::TellKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                      std::uint32_t record) {
    if (NothingHeld()) {
        obs_.OnSubtitleKey(index, chunkOffset, key, record);
        return;
    }
    const std::uint64_t at = heldKeysBase_ + heldKeys_.size();
    heldKeys_.append(key, std::strlen(key) + 1);
    Tell({HeldEvent::Kind::kSubtitleKey, 0, index, at, chunkOffset, record});
}

void Patcher::TellReady() {
    while (heldFirst_ < held_.size() && temp_.Done(held_[heldFirst_].after)) {
        const HeldEvent event = held_[heldFirst_++];
        Deliver(event);
    }
    // What was told goes once it is most of what is kept: a writer that stays behind for a
    // whole movie keeps only the events and key texts not yet told.
    if (heldFirst_ == held_.size()) {
        held_.clear();
        heldFirst_ = 0;
        heldKeysBase_ += heldKeys_.size();
        heldKeys_.clear();
    } else if (heldFirst_ >= 4096 && heldFirst_ * 2 >= held_.size()) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldFirst_));
        heldFirst_ = 0;
        for (const HeldEvent& e : held_) {
            if (e.kind != HeldEvent::Kind::kSubtitleKey) continue;
            heldKeys_.erase(0, static_cast<std::size_t>(e.value - heldKeysBase_));
            heldKeysBase_ = e.value;
            break;
        }
    }
}

void Patcher::CatchUp() {
    temp_.WaitAll();
    TellReady();
}

void Patcher::Deliver(const HeldEvent& e) {
    try {
        switch (e.kind) {
            case HeldEvent::Kind::kEntry:
                obs_.OnEntry(e.index, static_cast<std::uint32_t>(e.value));
                break;
            case HeldEvent::Kind::kEntryDone:
                obs_.OnEntryDone(e.index, e.value);
                break;
            case HeldEvent::Kind::kReplaced:
                obs_.OnReplaced(e.index, e.value, e.first);
                break;
            case HeldEvent::Kind::kSubtitleKey:
                obs_.OnSubtitleKey(e.index, e.first, heldKeys_.data() + (e.value - heldKeysBase_),
                                   e.second);
                break;
            case HeldEvent::Kind::kMovieRewritten:
                obs_.OnMovieRewritten(e.index, e.value, e.first, e.second);
                break;
        }
    } catch (...) {
        observerThrew_ = true;
        throw;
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

void Patcher::ProcessEntry(std::uint32_t i) {
    const std::uint32_t count = header_.fileCount;
    Tell({HeldEvent::Kind::kEntry, 0, i, count, 0, 0});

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
    Tell({HeldEvent::Kind::kEntryDone, 0, i, OutputSize() - start, 0, 0});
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
    Tell({HeldEvent::Kind::kReplaced, 0, i, hash, n, 0});
    return true;
}

void Patcher::CopyEntry(std::uint32_t i, std::uint64_t hash, std::uint64_t offset,
                        std::uint32_t length) {
    // Of a large entry only the four bytes that tell a movie ("CRID") apart are read here; small
    // ones come whole in a block. Other data joins the run of consecutive plain entries, which
    // goes over in one copy (or one write from the block) when something else must be written.
    // A movie goes through a window: what it keeps unchanged is written from there or, past the
    // window, joins the run like plain data.
    std::uint8_t tag[4] = {0, 0, 0, 0};
    if (length >= 4) ReadTag(i, offset, length, tag);
    if (length < 4 || std::memcmp(tag, "CRID", 4) != 0) {
        ExtendRun(offset, length);
        ++result_.entriesCopied;
        return;
    }
    // Its writes go to the writer's thread like any others, and its keys are held with their
    // texts until the writes before them went out.
    MovieEntry movie(*this, offset);
    const StreamedMovie rewritten = movies_.Rewrite(
        length,
        [this, i](const char* const* keys, std::size_t n, const DictEntry** found) {
            stage_.FindAll(keys, n, found);
            if (!wantsKeys_) return;
            for (std::size_t k = 0; k < n; ++k) {
                TellKey(
                    i, KeyChunkOffset(keys[k]), keys[k],
                    found[k] != nullptr ? stage_.RecordNumber(found[k]) : PatchObserver::kNoRecord);
            }
        },
        movie);
    ++result_.moviesRewritten;
    result_.eligibleChunks += rewritten.eligibleChunks;
    result_.translatedChunks += rewritten.translatedChunks;
    Tell({HeldEvent::Kind::kMovieRewritten, 0, i, hash, rewritten.eligibleChunks,
          rewritten.translatedChunks});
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
            if (next - offset > kBlock) break;
            end = next;
        }
        // The run still waiting may lie in the block that goes.
        if (runInBlock_) FlushRun();
        temp_.WaitDone(package_.NextBlockHeld());
        package_.ReadBlock(offset, static_cast<std::uint32_t>(end - offset));
        writeFromBlock_ = j - i >= kBlockWrittenFrom;
    }
    std::memcpy(tag, package_.BlockAt(offset), 4);
}

void Patcher::ExtendRun(std::uint64_t offset, std::uint64_t length) {
    const bool inBlock = writeFromBlock_ && package_.InBlock(offset, length);
    if (runLength_ != 0 && (runStart_ + runLength_ != offset || runInBlock_ != inBlock)) {
        FlushRun();
    }
    if (runLength_ == 0) {
        runStart_ = offset;
        runInBlock_ = inBlock;
    }
    runLength_ += length;
}

void Patcher::FlushRun() {
    if (runLength_ == 0) return;
    const std::uint64_t start = runStart_, length = runLength_;
    runLength_ = 0;
    if (runInBlock_) {
        runInBlock_ = false;
        package_.HoldBlock(
            temp_.AppendUnbuffered(package_.BlockAt(start), static_cast<std::uint32_t>(length)));
        return;
    }
    if (temp_.AppendInKernel(package_, start, length)) return;
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t at = temp_.Size();
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(length - done, kCopyPiece - at % kCopyPiece));
        std::vector<std::uint8_t>& scratch = scratch_[scratchNext_];
        temp_.WaitDone(scratchHeld_[scratchNext_]);
        if (scratch.empty()) scratch.resize(kCopyPiece);
        package_.ReadExact(start + done, scratch.data(), piece);
        scratchHeld_[scratchNext_] = temp_.AppendUnbuffered(scratch.data(), piece);
        scratchNext_ = (scratchNext_ + 1) % kCopyBuffers;
        done += piece;
    }
}

}  // namespace

const char* PackageTableName(PackageTable table) {
    switch (table) {
        case PackageTable::kHeader:
            return "header";
        case PackageTable::kPatchList:
            return "patch list";
        case PackageTable::kEntryTable:
            return "entry table";
        case PackageTable::kMetadataTable:
            break;
    }
    return "metadata table";
}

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
