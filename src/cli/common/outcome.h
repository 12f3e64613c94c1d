// What a layer below the commands says happened, for the command (or the installer's window) to
// put in its own words: a Failure (what it concerns, what is wrong, the system's reason), a Status
// that is ok or holds one, a Result that holds a value or one, and a RunListener that hears the
// notes, warnings and progress of a long run as they come. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rpkg::cli {

// What went wrong. The command prints Message() under its own name ("rpkg patch: ...").
struct Failure {
    // What the failure is about: a path, an option ("--encoding utf7"), a record ("x.po line 3");
    // empty when nothing in particular.
    std::string subject;
    // What is wrong, in words: "cannot write it", "exists already; pass --force to replace it".
    std::string what;
    // The system's words for the call that failed ("No space left on device"); empty when no
    // system call failed.
    std::string reason;
    // How a command ends on it; 0 means the command's usual code for a refusal.
    int exitCode = 0;

    // "subject: what: reason", of the parts that are there.
    std::string Message() const {
        std::string text = subject;
        for (const std::string* part : {&what, &reason}) {
            if (part->empty()) continue;
            if (!text.empty()) text += ": ";
            text += *part;
        }
        return text;
    }
};

// A failure of its subject and words, and the system's reason where a call failed, for a layer
// that returns one: `return Failed(path, "is empty");`.
inline Failure Failed(std::string subject, std::string what, std::string reason = {}) {
    Failure failure;
    failure.subject = std::move(subject);
    failure.what = std::move(what);
    failure.reason = std::move(reason);
    return failure;
}

// Ok, or what went wrong.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: a failure is a status

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const Failure& failure() const { return *failure_; }

  private:
    std::optional<Failure> failure_;
};

// A value, or what went wrong instead.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}              // NOLINT: a value is a result
    Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: so is a failure

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Only when !ok().
    const Failure& failure() const { return failure_; }
    Status status() const { return ok() ? Status() : Status(failure_); }

  private:
    std::optional<T> value_;
    Failure failure_;
};

// Something a run says that does not stop it.
enum class NoticeKind {
    kReport,   // a line of what the run did, with its line end, for the command's report
    kNote,     // a remark worth reading
    kWarning,  // something to look at
    // What went wrong, said before the run goes on to say more: each error of a verdict, or the
    // failure of a run that another run drove, before the driver's own. Said under -q too.
    kError,
    // A line of what the run is doing or has done ("installing X"), said in the name of the
    // command (or the window) that runs it, for its report.
    kAction,
};
struct Notice {
    NoticeKind kind = NoticeKind::kNote;
    std::string text;
};

// Who hears a run as it goes: the command's terminal, the installer's window, a test. The
// listener words and shows; the run only says.
class RunListener {
  public:
    virtual ~RunListener() = default;
    virtual void OnNotice(const Notice& notice) = 0;
    // The bytes done of the run's whole; the default shows nothing.
    virtual void OnProgress(std::uint64_t done, std::uint64_t total) {
        (void)done;
        (void)total;
    }
    // Asked between steps: true stops the run, which then leaves everything as it was.
    virtual bool StopAsked() { return false; }
    // A run through a package's entries: `done` of `entries`, with their bytes; the default
    // passes the bytes on to OnProgress.
    virtual void OnEntries(std::size_t done, std::size_t entries, std::uint64_t doneBytes,
                           std::uint64_t bytes) {
        (void)done;
        (void)entries;
        OnProgress(doneBytes, bytes);
    }
    // The work whose progress was heard is done and holds; a face that shows progress ends it.
    virtual void OnProgressDone() {}
    // Whether the run may ask a question (a player at a terminal); false by default.
    virtual bool CanAsk() { return false; }
    // Shows `question` and waits for the answer: false when none came, or nobody is asked.
    virtual bool Ask(const std::string& question, std::string& answer) {
        (void)question;
        (void)answer;
        return false;
    }
    // How the face's own lines start ("rpkg patch: " on the terminal), for a line that is
    // printed without it: a signal's message, which the run sets beforehand. Empty by default.
    virtual std::string Voice() const { return {}; }

    void Report(std::string text) { OnNotice({NoticeKind::kReport, std::move(text)}); }
    void Note(std::string text) { OnNotice({NoticeKind::kNote, std::move(text)}); }
    void Warn(std::string text) { OnNotice({NoticeKind::kWarning, std::move(text)}); }
    void Error(std::string text) { OnNotice({NoticeKind::kError, std::move(text)}); }
    void Action(std::string text) { OnNotice({NoticeKind::kAction, std::move(text)}); }
};

// A listener that keeps what it hears, for a caller that shows it later, or a test.
class KeptNotices : public RunListener {
  public:
    void OnNotice(const Notice& notice) override { notices.push_back(notice); }
    std::vector<Notice> notices;
};

}  // namespace rpkg::cli
