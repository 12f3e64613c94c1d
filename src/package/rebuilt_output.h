// The rebuilt package as the patch call writes it: the temporary file, and the events of the
// entry loop that the observer hears in step with it.
//
// Every write is checked and a failing one stops the call; a file that is not put in the
// package's place is removed when the output goes away. In a dry run the file is a sink:
// nothing is created, and writes only count.
//
// Between BeginOverlap and EndOverlap (the entry loop) the writes and in-kernel copies are made
// on a second thread, in the order they were asked for, while the call reads on: the same
// system calls with the same arguments as on the calling thread, only earlier or later. They go
// through one queue with the observer's events: an event is told on the calling thread once
// every write queued before it went out, so that a call that stops at a failed write has told
// the observer what it would have told it with every write made at once, no more. Outside the
// loop, and where no thread can be had, every write is made and every event told at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "rpkgpatch/file.h"
#include "rpkgpatch/package_patcher.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch {

class PackageInput;

class RebuiltOutput {
  public:
    // Thrown on the calling thread when the writer's thread stopped at a failure; EndOverlap
    // and SettleAfterStop rethrow what stopped it.
    struct OutputFailed {};

    RebuiltOutput(const char* path, bool dryRun, PatchObserver& observer);
    // The thread goes before the file can be removed and before the buffers it writes from.
    ~RebuiltOutput();

    void Create();
    // The file's size once everything asked for is written.
    std::uint64_t Size() const { return size_ + Pending().size(); }

    // From here on writes go to the writer's thread, where one can be had.
    void BeginOverlap();
    // Waits for every write asked for, tells every event, and ends the writer's thread; a write
    // that failed throws OutputFailed.
    void EndOverlap();
    // For a call that stops inside the overlap: what stopped it came after every write and
    // event queued, so the writes go out and the events are told first, as they would have
    // been had the writes been made at once; a write that failed among them rethrows what
    // stopped it. Nothing is told after an event the observer threw at.
    void SettleAfterStop();
    // Ends the writer's thread, whatever it was doing: what it had not written yet is dropped.
    void StopWriter();

    // Whether the writes numbered up to `number` went out (numbers start at 1; 0 is always
    // done). False also when one of them failed.
    bool Done(std::uint64_t number) const { return number <= done_.load(); }
    // Waits until the writes numbered up to `number` went out; throws OutputFailed when the
    // writer stopped at a failure first.
    void WaitDone(std::uint64_t number);

    void WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n);
    // Appends bytes that the caller may change as soon as this returns: gathered, or (large
    // ones) written once the writes before them went out.
    void Append(const std::uint8_t* bytes, std::uint32_t n);
    // Appends n bytes with a write of their own, after what is gathered: for blocks whose
    // gathering would only copy them once more. The caller leaves them alone until the number
    // it is given is Done.
    std::uint64_t AppendUnbuffered(const std::uint8_t* bytes, std::uint32_t n);
    // Appends length bytes of the package from offset inside the kernel, where the platform
    // can and they lie at the same place within a page in both files; false when they do not
    // or it cannot, and the caller copies them through a buffer. The first copy is made at
    // once and tells whether the platform can; later ones go to the writer's thread.
    bool AppendInKernel(PackageInput& package, std::uint64_t offset, std::uint64_t length);

    // The observer's events of the entry loop, in step with the writes.
    void TellEntry(std::uint32_t index, std::uint32_t count);
    void TellEntryDone(std::uint32_t index, std::uint64_t bytes);
    void TellReplaced(std::uint32_t index, std::uint64_t hash, std::uint32_t bytes);
    // The key's text is kept while the event waits.
    void TellSubtitleKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                         std::uint32_t record);
    void TellMovieRewritten(std::uint32_t index, std::uint64_t hash, std::uint32_t eligible,
                            std::uint32_t translated);

    // Flushes everything to disk and closes the file.
    void Finish();
    // Puts the finished file in place of target; false with the system's error when the
    // rename fails, and the rebuilt file then stays for the user.
    bool ReplaceTarget(const char* target, platform::DWORD& error);

  private:
    enum class StepKind : std::uint8_t { kWrite, kCopy, kEvent };
    // What the writer's thread does for a step: a write of bytes at an offset, or an in-kernel
    // copy of the package's bytes from `from` to `offset`.
    struct Step {
        std::uint64_t offset;
        const std::uint8_t* bytes;
        std::uint64_t length;
        std::uint64_t from;
    };
    // An observer event; only the calling thread reads it.
    struct Event {
        enum class Kind : std::uint8_t {
            kEntry,
            kEntryDone,
            kReplaced,
            kSubtitleKey,
            kMovieRewritten
        };
        Kind kind;
        std::uint32_t index;
        std::uint64_t value;   // the count, the bytes, the hash, or where the key's text lies
        std::uint32_t first;   // the replacement's size, the chunk's offset or eligible chunks
        std::uint32_t second;  // the record, or the translated chunks
    };
    // The texts of the subtitle keys whose events wait, in their order: the text at number n
    // (counted over the whole call) lies at texts[n - base].
    struct WaitingTexts {
        std::string texts;
        std::uint64_t base = 0;
        std::uint64_t Add(const char* text);
        const char* At(std::uint64_t n) const { return texts.data() + (n - base); }
        // The texts before n were told: they go once they are most of what is kept.
        void ToldUpTo(std::uint64_t n, bool all);
    };
    enum class InKernel { kUnknown, kYes, kNo };

    bool Overlapping() const { return thread_ != nullptr; }
    std::vector<std::uint8_t>& Pending() { return gathered_[current_]; }
    const std::vector<std::uint8_t>& Pending() const { return gathered_[current_]; }
    void WaitAll() { WaitDone(asked_); }
    void SettleAll();
    void Flush();
    std::uint64_t Write(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n,
                        bool held);
    // Puts a step in the queue once it has room for it; returns its number.
    std::uint64_t Ask(StepKind kind, const Step& step, const Event& event);
    // Hands the steps asked for over to the writer's thread.
    void Publish();
    void Tell(const Event& event, const char* key = nullptr);
    // Tells the events whose writes before them went out, in order.
    void TellPassed();
    void Deliver(const Event& event, const char* key);

    static void RunWriter(void* self);
    void Serve();
    void WriteNow(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n);
    bool CopyNow(std::uint64_t offset, std::uint64_t length, std::uint64_t to);
    [[noreturn]] void CopyFailed(std::uint64_t length, std::uint64_t to, std::uint64_t copied);
    [[noreturn]] void Fail(const std::string& what);

    const char* path_;
    bool dryRun_;
    PatchObserver& observer_;
    WritableFile file_;
    PackageInput* package_ = nullptr;  // where copies come from
    std::uint64_t size_ = 0;           // bytes in the file once what was asked for is written
    std::vector<std::uint8_t> gathered_[2];
    std::uint64_t gatheredDone_[2] = {0, 0};  // the number of each buffer's last write
    int current_ = 0;                         // the buffer that gathers
    InKernel inKernel_ = InKernel::kUnknown;

    // The queue, a ring of kSteps. The caller fills steps below asked_ and hands them over up
    // to published_; the writer's thread reads the kinds and the writes' steps below
    // published_, makes the writes and passes the events, and counts in done_ what it went
    // through. The caller tells the events below done_ (told_) and reads failure_ once
    // failed_ is set. Each side sleeps on its event after saying so, and is woken by the other.
    std::unique_ptr<StepKind[]> kinds_;
    std::unique_ptr<Step[]> steps_;
    std::unique_ptr<Event[]> events_;
    WaitingTexts texts_;
    std::uint64_t textsTold_ = 0;  // where the texts not yet told begin
    bool observerThrew_ = false;
    platform::WorkerThread* thread_ = nullptr;
    std::uint64_t asked_ = 0;           // steps in the queue
    std::uint64_t publishedCount_ = 0;  // the caller's copy of published_
    std::uint64_t told_ = 0;
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> writerSleeps_{false};
    std::atomic<bool> callerSleeps_{false};
    std::exception_ptr failure_;
    platform::WakeEvent toWriter_;
    platform::WakeEvent toCaller_;
};

}  // namespace rpkgpatch
