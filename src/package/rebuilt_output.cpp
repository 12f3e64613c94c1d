#include "package/rebuilt_output.h"

#include <algorithm>
#include <cstring>

#include "package/call_stopped.h"
#include "package/package_input.h"
#include "platform/errors.h"

namespace rpkgpatch {
namespace {

using namespace platform;

// Appends smaller than this are gathered. The buffer and the movie window stay in the
// second-level cache together: a movie's unchanged chunks pass through both.
constexpr std::uint32_t kWriteBuffer = 128u << 10;
// Runs whose offsets in the package and in the rebuilt file are the same within a page are
// copied inside the kernel, where a file system may share their blocks instead of writing them;
// a run shifted within its pages costs the kernel more than a copy through the process.
constexpr std::uint64_t kPage = 4096;
// Steps under way at once: the blocks and buffers the writes come from bound how far the
// caller runs ahead, so this only needs room for the events of a few blocks of small entries.
constexpr std::uint64_t kSteps = 4096;
// Either thread looks this many times (some tens of microseconds) for what it waits for before
// it sleeps: the other one is mostly about to answer, and a sleep and a wakeup cost two system
// calls and a switch of threads.
constexpr int kSpins = 1000;
// Waiting texts that were told go once there are this many bytes of them.
constexpr std::size_t kToldTexts = 1u << 20;

void Pause() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

std::uint64_t RebuiltOutput::WaitingTexts::Add(const char* text) {
    const std::uint64_t at = base + texts.size();
    texts.append(text, std::strlen(text) + 1);
    return at;
}

void RebuiltOutput::WaitingTexts::ToldUpTo(std::uint64_t n, bool all) {
    const auto told = static_cast<std::size_t>(n - base);
    if (all) {
        base += texts.size();
        texts.clear();
    } else if (told >= kToldTexts && told * 2 >= texts.size()) {
        texts.erase(0, told);
        base = n;
    }
}

RebuiltOutput::RebuiltOutput(const char* path, bool dryRun, PatchObserver& observer)
    : path_(path), dryRun_(dryRun), observer_(observer) {
    for (std::vector<std::uint8_t>& buffer : gathered_) buffer.reserve(kWriteBuffer);
}

RebuiltOutput::~RebuiltOutput() {
    StopWriter();
}

void RebuiltOutput::Create() {
    if (path_ == nullptr) Fail("no temporary path was given");
    if (dryRun_) return;
    // A read-only, hidden or system file in the way is made writable, as for any write.
    SetFileAttributesA(path_, FILE_ATTRIBUTE_NORMAL);
    if (!file_.Open(path_, CREATE_ALWAYS, FILE_SHARE_WRITE, WritableFile::IfAbandoned::kRemove)) {
        Fail("cannot create it");
    }
}

void RebuiltOutput::BeginOverlap() {
    if (dryRun_ || thread_ != nullptr || !toWriter_.Valid() || !toCaller_.Valid()) return;
    if (kinds_ == nullptr) {
        kinds_.reset(new StepKind[kSteps]);
        steps_.reset(new Step[kSteps]);
        events_.reset(new Event[kSteps]);
    }
    stop_.store(false);
    thread_ = StartThread(&RebuiltOutput::RunWriter, this);
}

void RebuiltOutput::EndOverlap() {
    if (thread_ == nullptr) return;
    WaitAll();
    TellPassed();
    StopWriter();
}

void RebuiltOutput::SettleAfterStop() {
    if (observerThrew_) return;
    SettleAll();
    TellPassed();
    if (failed_.load()) std::rethrow_exception(failure_);
}

void RebuiltOutput::StopWriter() {
    if (thread_ == nullptr) return;
    stop_.store(true);
    toWriter_.Set();
    JoinThread(thread_);
    thread_ = nullptr;
}

void RebuiltOutput::Publish() {
    publishedCount_ = asked_;
    published_.store(asked_);
    if (writerSleeps_.load()) toWriter_.Set();
}

void RebuiltOutput::WaitDone(std::uint64_t number) {
    if (number > publishedCount_) Publish();
    for (int spin = 0; spin < kSpins && !Done(number) && !failed_.load(); ++spin) Pause();
    while (!Done(number)) {
        if (failed_.load()) throw OutputFailed{};
        callerSleeps_.store(true);
        if (Done(number) || failed_.load()) {
            callerSleeps_.store(false);
            continue;
        }
        toCaller_.Wait();
        callerSleeps_.store(false);
    }
}

void RebuiltOutput::SettleAll() {
    try {
        WaitAll();
    } catch (const OutputFailed&) {
    }
}

void RebuiltOutput::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
    if (n == 0) return;
    Flush();
    WaitAll();
    WriteNow(offset, bytes, n);
    size_ = std::max(size_, offset + n);
}

void RebuiltOutput::Append(const std::uint8_t* bytes, std::uint32_t n) {
    if (n == 0) return;
    if (dryRun_) {
        // Nothing is gathered for a sink: the bytes would only be copied to be dropped, and a
        // movie's unchanged chunks all come this way.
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

std::uint64_t RebuiltOutput::AppendUnbuffered(const std::uint8_t* bytes, std::uint32_t n) {
    if (n == 0) return 0;
    Flush();
    if (dryRun_) {
        size_ += n;
        return 0;
    }
    return Write(size_, bytes, n, true);
}

bool RebuiltOutput::AppendInKernel(PackageInput& package, std::uint64_t offset,
                                   std::uint64_t length) {
    Flush();
    if (dryRun_) {
        // The entries' ranges lie inside the package, as the offsets were checked to.
        size_ += length;
        return true;
    }
    // Where the platform said it cannot, it is not asked again.
    if (inKernel_ == InKernel::kNo || (offset - size_) % kPage != 0) return false;
    package_ = &package;
    if (Overlapping() && inKernel_ == InKernel::kYes) {
        Ask(StepKind::kCopy, Step{size_, nullptr, length, offset}, Event{});
        size_ += length;
        return true;
    }
    WaitAll();
    if (!CopyNow(offset, length, size_)) {
        inKernel_ = InKernel::kNo;
        return false;
    }
    inKernel_ = InKernel::kYes;
    size_ += length;
    return true;
}

void RebuiltOutput::Finish() {
    Flush();
    if (dryRun_) return;
    WaitAll();
    if (!file_.Sync()) Fail("cannot flush it to disk");
    if (!file_.Close()) Fail("cannot close it");
}

bool RebuiltOutput::ReplaceTarget(const char* target, DWORD& error) {
    if (file_.Commit(target)) return true;
    error = file_.Error();
    file_.Keep();
    return false;
}

// Writes the gathered bytes and gathers on in the other buffer, once its last write went out.
void RebuiltOutput::Flush() {
    if (Pending().empty()) return;
    const std::uint64_t number =
        Write(size_, Pending().data(), static_cast<std::uint32_t>(Pending().size()), true);
    gatheredDone_[current_] = number;
    current_ ^= 1;
    WaitDone(gatheredDone_[current_]);
    Pending().clear();
}

// Writes n bytes at offset: queued while the writer's thread runs and `held` says the bytes
// stay until the returned number is Done, else at once; grows the size the call sees.
std::uint64_t RebuiltOutput::Write(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n,
                                   bool held) {
    std::uint64_t number = 0;
    if (held && Overlapping()) {
        number = Ask(StepKind::kWrite, Step{offset, bytes, n, 0}, Event{});
    } else {
        WaitAll();
        WriteNow(offset, bytes, n);
    }
    size_ = std::max(size_, offset + n);
    return number;
}

std::uint64_t RebuiltOutput::Ask(StepKind kind, const Step& step, const Event& event) {
    const std::uint64_t reused = asked_ + 1 > kSteps ? asked_ + 1 - kSteps : 0;
    WaitDone(reused);
    // An event in the slot is told before the slot takes the new step.
    if (told_ < reused) TellPassed();
    const std::uint64_t slot = asked_ % kSteps;
    kinds_[slot] = kind;
    if (kind == StepKind::kEvent) {
        events_[slot] = event;
    } else {
        steps_[slot] = step;
    }
    asked_ += 1;
    // An event waits for the next write to be handed over with it: the writer's thread only
    // passes events, and every hand-over costs both threads a cache line.
    if (kind != StepKind::kEvent) Publish();
    return asked_;
}

void RebuiltOutput::Tell(const Event& event, const char* key) {
    if (told_ != asked_) TellPassed();
    if (told_ == asked_) {
        Deliver(event, key);
        return;
    }
    Event waiting = event;
    if (key != nullptr) waiting.value = texts_.Add(key);
    Ask(StepKind::kEvent, Step{}, waiting);
}

void RebuiltOutput::TellPassed() {
    const std::uint64_t passed = done_.load();
    bool toldKey = false;
    while (told_ < passed) {
        const std::uint64_t slot = told_ % kSteps;
        told_ += 1;
        if (kinds_[slot] != StepKind::kEvent) continue;
        const Event& event = events_[slot];
        if (event.kind == Event::Kind::kSubtitleKey) {
            const char* key = texts_.At(event.value);
            textsTold_ = event.value + std::strlen(key) + 1;
            toldKey = true;
            Deliver(event, key);
        } else {
            Deliver(event, nullptr);
        }
    }
    if (!texts_.texts.empty() && (toldKey || told_ == asked_)) {
        texts_.ToldUpTo(textsTold_, told_ == asked_);
    }
}

void RebuiltOutput::Deliver(const Event& e, const char* key) {
    try {
        switch (e.kind) {
            case Event::Kind::kEntry:
                observer_.OnEntry(e.index, static_cast<std::uint32_t>(e.value));
                break;
            case Event::Kind::kEntryDone:
                observer_.OnEntryDone(e.index, e.value);
                break;
            case Event::Kind::kReplaced:
                observer_.OnReplaced(e.index, e.value, e.first);
                break;
            case Event::Kind::kSubtitleKey:
                observer_.OnSubtitleKey(e.index, e.first, key, e.second);
                break;
            case Event::Kind::kMovieRewritten:
                observer_.OnMovieRewritten(e.index, e.value, e.first, e.second);
                break;
        }
    } catch (...) {
        observerThrew_ = true;
        throw;
    }
}

void RebuiltOutput::TellEntry(std::uint32_t index, std::uint32_t count) {
    Tell({Event::Kind::kEntry, index, count, 0, 0});
}

void RebuiltOutput::TellEntryDone(std::uint32_t index, std::uint64_t bytes) {
    Tell({Event::Kind::kEntryDone, index, bytes, 0, 0});
}

void RebuiltOutput::TellReplaced(std::uint32_t index, std::uint64_t hash, std::uint32_t bytes) {
    Tell({Event::Kind::kReplaced, index, hash, bytes, 0});
}

void RebuiltOutput::TellSubtitleKey(std::uint32_t index, std::uint32_t chunkOffset, const char* key,
                                    std::uint32_t record) {
    Tell({Event::Kind::kSubtitleKey, index, 0, chunkOffset, record}, key);
}

void RebuiltOutput::TellMovieRewritten(std::uint32_t index, std::uint64_t hash,
                                       std::uint32_t eligible, std::uint32_t translated) {
    Tell({Event::Kind::kMovieRewritten, index, hash, eligible, translated});
}

void RebuiltOutput::RunWriter(void* self) {
    static_cast<RebuiltOutput*>(self)->Serve();
}

// The writer's thread: the steps in order, until it is stopped or a write fails. Events are
// passed over; a run of them is counted with one store.
void RebuiltOutput::Serve() {
    std::uint64_t next = done_.load();
    for (;;) {
        if (stop_.load()) return;
        for (int spin = 0; spin < kSpins && next == published_.load() && !stop_.load(); ++spin) {
            Pause();
        }
        std::uint64_t published = published_.load();
        if (next == published) {
            writerSleeps_.store(true);
            if (next == published_.load() && !stop_.load()) toWriter_.Wait();
            writerSleeps_.store(false);
            continue;
        }
        const StepKind kind = kinds_[next % kSteps];
        if (kind != StepKind::kEvent) {
            const Step step = steps_[next % kSteps];
            try {
                if (kind == StepKind::kWrite) {
                    WriteNow(step.offset, step.bytes, static_cast<std::uint32_t>(step.length));
                } else if (!CopyNow(step.from, step.length, step.offset)) {
                    // The platform said it cannot, after a copy between the same two files
                    // went through: taken as the copy's failure.
                    CopyFailed(step.length, step.offset, 0);
                }
            } catch (...) {
                failure_ = std::current_exception();
                failed_.store(true);
                if (callerSleeps_.load()) toCaller_.Set();
                return;
            }
        }
        next += 1;
        while (next < published && kinds_[next % kSteps] == StepKind::kEvent) next += 1;
        done_.store(next);
        if (callerSleeps_.load()) toCaller_.Set();
    }
}

// The system calls of one write; a failure stops the call.
void RebuiltOutput::WriteNow(std::uint64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
    if (dryRun_) return;
    if (!file_.Seek(offset)) Fail("cannot position it at " + Decimal(offset));
    if (!file_.WriteAt(offset, bytes, n)) {
        Fail("a write of " + Decimal(n) + " bytes at offset " + Decimal(offset) +
             (file_.CameShort() ? " came short" : " failed"));
    }
}

// The system calls of one in-kernel copy to offset `to`, the file's end; false when the
// platform cannot copy inside the kernel and nothing was copied. A failure stops the call.
bool RebuiltOutput::CopyNow(std::uint64_t offset, std::uint64_t length, std::uint64_t to) {
    std::uint64_t copied = 0;
    if (!file_.AppendFrom(package_->File(), offset, length, copied)) {
        if (copied == 0 && file_.Error() == ERROR_NOT_SUPPORTED) return false;
        CopyFailed(length, to, copied);
    }
    if (copied != length) package_->Fail(offset + copied);
    return true;
}

void RebuiltOutput::CopyFailed(std::uint64_t length, std::uint64_t to, std::uint64_t copied) {
    Fail("an in-kernel copy of " + Decimal(length) + " bytes to offset " + Decimal(to) +
         " failed after " + Decimal(copied) + " bytes");
}

// Stops the call as a failed write of the temporary file, with the system's reason when the
// failing call left one ("No space left on device").
void RebuiltOutput::Fail(const std::string& what) {
    const std::uint32_t error = file_.Error();
    const std::string reason =
        error == 0 ? std::string() : rpkg::os::SystemErrorText(rpkg::os::ErrnoFromSystemError(error));
    throw CallStopped{PatchStatus::kTempWriteFailed,
                      "cannot write the temporary file " + Quoted(path_) + ": " + what +
                          (reason.empty() ? "" : " (" + reason + ")") +
                          "; the package is unchanged"};
}

}  // namespace rpkgpatch
