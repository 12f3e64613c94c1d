#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace rpkg::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The cleanup the handler works for; set and cleared with the signals blocked.
InterruptCleanup* g_active = nullptr;

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

extern "C" void OnInterrupt(int signal);

}  // namespace

struct InterruptCleanup::Previous {
    struct sigaction actions[kSignalCount];
    bool installed[kSignalCount];
    // The clean-up that was active when this one started: a command that runs another's steps
    // (rpkg pack rebuilds through rpkg patch) has its own files registered there, and a signal
    // removes both lists.
    InterruptCleanup* outer;
};

// Called from the handler: unlink and rmdir only, both safe in a signal handler, over lists
// that nobody changes while the signal can arrive.
void RunInterruptCleanup() {
    for (InterruptCleanup* c = g_active; c != nullptr; c = c->previous_->outer) {
        for (const std::string& f : c->files_) ::unlink(f.c_str());
        for (auto d = c->folders_.rbegin(); d != c->folders_.rend(); ++d) ::rmdir(d->c_str());
        // write(2) is safe here too: the message was formed before the signal could come. The
        // innermost message tells what the run was doing.
        if (c == g_active && !c->message_.empty()) {
            const ssize_t ignored = ::write(2, c->message_.data(), c->message_.size());
            (void)ignored;
        }
    }
}

namespace {

extern "C" void OnInterrupt(int signal) {
    const int savedErrno = errno;
    RunInterruptCleanup();
    // The default action, then the signal again: it is held until the handler returns and then
    // ends the process as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

}  // namespace

InterruptCleanup::InterruptCleanup() : previous_(new Previous{}) {
    SignalsHeld held;
    previous_->outer = g_active;
    g_active = this;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_mask = HandledSignals();  // one cleanup at a time
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction& was = previous_->actions[i];
        previous_->installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &was) != 0) continue;
        if (was.sa_handler == SIG_IGN) continue;
        previous_->installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

InterruptCleanup::~InterruptCleanup() {
    SignalsHeld held;
    RemoveAll();
    for (int i = 0; i < kSignalCount; ++i) {
        if (previous_->installed[i]) ::sigaction(kSignals[i], &previous_->actions[i], nullptr);
    }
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

void InterruptCleanup::Keep(const std::string& path) {
    SignalsHeld held;
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
    folders_.erase(std::remove(folders_.begin(), folders_.end(), path), folders_.end());
}

void InterruptCleanup::RemoveAll() {
    SignalsHeld held;
    for (const std::string& f : files_) ::unlink(f.c_str());
    for (auto d = folders_.rbegin(); d != folders_.rend(); ++d) ::rmdir(d->c_str());
    files_.clear();
    folders_.clear();
}

void InterruptCleanup::SetMessage(const std::string& message) {
    SignalsHeld held;
    message_ = "\n" + message;
}

static_assert(sizeof(sigset_t) <= sizeof(unsigned char[128]), "SignalsHeld keeps a sigset_t");

SignalsHeld::SignalsHeld() {
    const sigset_t set = HandledSignals();
    ::sigprocmask(SIG_BLOCK, &set, new (saved_) sigset_t);
}

SignalsHeld::~SignalsHeld() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

}  // namespace rpkg::cli
