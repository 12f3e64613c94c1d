#include "install/interrupt.h"

#include <algorithm>
#include <memory>

#include "install/files.h"
#include "install/paths.h"
#include "platform/names.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "rpkgpatch/file.h"
#include "rpkgpatch/platform.h"

namespace rpkg::cli {

using namespace rpkg::os;

namespace {

// The clean-up the interrupt works for; set and cleared with interrupts held. Read by the action
// without the guard: on Windows the handler may find the program waiting for the system's
// console lock, which the system holds while it calls the handler.
InterruptCleanup* volatile g_active = nullptr;

void RemoveFileName(const std::string& path) {
    int error = 0;
    RemoveName(path, error);
}

// Only stat and unlink: safe in a signal handler.
template <typename List>
void RemoveSecondNames(const List& names) {
    for (const auto& n : names) {
        if (IsAnotherNameOf(n.of, n.name)) RemoveFileName(n.name);
    }
}

}  // namespace

struct InterruptCleanup::Previous {
    // The clean-up that was active when this one started: a command that runs another's steps
    // (rpkg pack rebuilds through rpkg patch) has its own files registered there, and a signal
    // removes both lists.
    InterruptCleanup* outer;
    std::unique_ptr<OnInterrupt> handling;
};

// The interrupt's action: removing names and writing to stderr only, all safe in a signal
// handler, over lists that nobody changes while the interrupt can come.
void RunInterruptCleanup() {
    for (InterruptCleanup* c = g_active; c != nullptr; c = c->previous_->outer) {
        for (const std::string& f : c->files_) RemoveFileName(f);
        RemoveSecondNames(c->secondNames_);
        for (auto d = c->folders_.rbegin(); d != c->folders_.rend(); ++d) RemoveFolder(*d);
        // The message was formed before the interrupt could come. The innermost message tells
        // what the run was doing.
        if (c == g_active && !c->message_.empty()) {
            WriteStandardError(c->message_.data(), c->message_.size());
        }
    }
}

bool Interrupted() {
    return StopRequested();
}

void ThrowIfInterrupted() {
    if (StopRequested()) throw Interruption{};
}

void ExitIfInterrupted() {
    if (!StopRequested()) return;
    SignalsHeld held;  // for good: the process ends inside
    RunInterruptCleanup();
    ExitAsInterrupted();
}

InterruptCleanup::InterruptCleanup() : previous_(new Previous{}) {
    // Installed before the guard is taken: on Windows the first installation asks for the
    // system's console lock.
    previous_->handling = std::make_unique<OnInterrupt>(RunInterruptCleanup);
    SignalsHeld held;
    previous_->outer = g_active;
    g_active = this;
}

InterruptCleanup::~InterruptCleanup() {
    SignalsHeld held;
    RemoveAll();
    previous_->handling.reset();
    if (g_active == this) g_active = previous_->outer;
    delete previous_;
    // A signal that came meanwhile is delivered when `held` ends, to the previous disposition.
}

void InterruptCleanup::AddFile(const std::string& path) {
    SignalsHeld held;
    files_.push_back(path);
}

void InterruptCleanup::AddFolder(const std::string& path) {
    SignalsHeld held;
    folders_.push_back(path);
}

void InterruptCleanup::AddSecondName(const std::string& name, const std::string& of) {
    SignalsHeld held;
    secondNames_.push_back({name, of});
}

bool InterruptCleanup::Mark(const std::string& name, int& error) {
    auto lock = std::make_unique<RunLock>();
    SignalsHeld held;  // the lock file and its registration come together
    if (!lock->Take(name, error)) return false;
    files_.push_back(lock->Path());
    locks_.push_back({name, std::move(lock)});
    return true;
}

void InterruptCleanup::Unmark(const std::string& name) {
    SignalsHeld held;
    for (auto it = locks_.begin(); it != locks_.end(); ++it) {
        if (it->name != name) continue;
        const std::string path = it->lock->Path();
        files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
        it->lock->Release();
        locks_.erase(it);
        return;
    }
}

void InterruptCleanup::Keep(const std::string& path) {
    SignalsHeld held;
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
    secondNames_.erase(std::remove_if(secondNames_.begin(), secondNames_.end(),
                                      [&](const SecondName& n) { return n.name == path; }),
                       secondNames_.end());
    const auto folder = std::find(folders_.begin(), folders_.end(), path);
    if (folder != folders_.end()) {
        // A folder's mark stays until the run ends: what the run moves aside under the folder's
        // name (NAME.old, an earlier pack) is still its own.
        folders_.erase(folder);
        return;
    }
    for (auto m = locks_.begin(); m != locks_.end();) {
        if (m->name != path) {
            ++m;
            continue;
        }
        const std::string lockPath = m->lock->Path();
        files_.erase(std::remove(files_.begin(), files_.end(), lockPath), files_.end());
        m = locks_.erase(m);  // removes the lock file, then drops the lock
    }
}

void InterruptCleanup::RemoveAll() {
    SignalsHeld held;
    for (const std::string& f : files_) RemoveFileName(f);
    RemoveSecondNames(secondNames_);
    for (auto d = folders_.rbegin(); d != folders_.rend(); ++d) RemoveFolder(*d);
    // Their lock files went with the files; the locks go now.
    locks_.clear();
    secondNames_.clear();
    files_.clear();
    folders_.clear();
}

void InterruptCleanup::SetMessage(const std::string& message) {
    SignalsHeld held;
    message_ = "\n" + message;
}

Result<std::string> CreateRegistered(TemporaryKind kind, const std::string& prefix,
                                     InterruptCleanup& cleanup, const std::string& what) {
    SignalsHeld held;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + RandomSuffix();
        // The mark comes first: a run killed before the name exists leaves a lock file alone,
        // which the next run removes; one killed after leaves a marked name, removed too. Where
        // no lock can be had the name is made all the same, and is then only ever listed.
        int unmarked = 0;
        const bool marked = cleanup.Mark(path, unmarked);
        bool made = false;
        if (kind == TemporaryKind::kFile) {
            rpkgpatch::WritableFile file;
            made = file.Open(path.c_str(), rpkgpatch::platform::CREATE_NEW, 0);
            error = made ? 0 : ErrnoFromSystemError(file.Error());
            if (made) file.Close();
        } else {
            made = CreateFolder(path, 0700, error);
        }
        if (made) {
            if (kind == TemporaryKind::kFile) {
                cleanup.AddFile(path);
            } else {
                cleanup.AddFolder(path);
            }
            return path;
        }
        if (marked) cleanup.Unmark(path);
        if (error != EEXIST) break;
    }
    return Failure{"", what + " (" + prefix + "XXXXXX)", SystemErrorText(error)};
}

}  // namespace rpkg::cli
