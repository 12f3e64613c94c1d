#include "install/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/system.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace rpkg::cli {
namespace {

// On Windows a console event (Ctrl-C, Ctrl-Break, closing the console window, logging off) runs
// the handler on a thread of its own while the program goes on. The handler raises a flag that
// the program looks at between steps (ThrowIfInterrupted, ExitIfInterrupted): a file the program
// still holds open cannot be deleted, so the program lets go of it first. When the program does
// not come by such a step soon enough, the handler removes what it can itself and ends the
// process, as a console that closes gives it only a few seconds.
constexpr DWORD kInterruptedExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT, as Ctrl-C ends a program
// Ctrl-C waits for as long as the longest step may take; a closing console allows five seconds.
constexpr DWORD kWaitForProgramMs = 5000;
constexpr DWORD kWaitWhenClosingMs = 3000;

// Read by the handler without the guard: the system holds its own console lock while it calls
// the handler, and the program may be waiting for that lock (SetConsoleCtrlHandler) while it
// holds the guard.
InterruptCleanup* volatile g_active = nullptr;
volatile LONG g_interrupted = 0;

// Guards the lists and g_active: held by SignalsHeld and by the clean-up. Recursive, as scopes
// nest.
CRITICAL_SECTION& Guard() {
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION s;
        ::InitializeCriticalSection(&s);
        return &s;
    }();
    return *section;
}

void RemoveFileName(const std::string& path) {
    int error = 0;
    RemoveName(path, error);
}

BOOL WINAPI OnConsoleEvent(DWORD event);

}  // namespace

struct InterruptCleanup::Previous {
    InterruptCleanup* outer;
};

void RunInterruptCleanup() {
    for (InterruptCleanup* c = g_active; c != nullptr; c = c->previous_->outer) {
        for (const std::string& f : c->files_) RemoveFileName(f);
        for (auto d = c->folders_.rbegin(); d != c->folders_.rend(); ++d) RemoveFolder(*d);
        if (c == g_active && !c->message_.empty()) {
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), c->message_.data(),
                        static_cast<DWORD>(c->message_.size()), &written, nullptr);
        }
    }
}

namespace {

// From the program's own thread: the C runtime's buffers go out as the process ends.
[[noreturn]] void CleanUpAndExit() {
    ::EnterCriticalSection(&Guard());
    RunInterruptCleanup();
    std::fflush(stdout);
    ::ExitProcess(kInterruptedExit);
}

// From the handler's thread, while the program's thread may hold a lock of the C runtime that
// ending the process normally would wait for: the process ends at once.
[[noreturn]] void CleanUpAndTerminate() {
    ::EnterCriticalSection(&Guard());
    RunInterruptCleanup();
    ::TerminateProcess(::GetCurrentProcess(), kInterruptedExit);
    ::ExitProcess(kInterruptedExit);  // not reached
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    if (g_active == nullptr) return FALSE;  // nothing of ours to remove: the system ends it
    ::InterlockedExchange(&g_interrupted, 1);
    const DWORD wait =
        event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kWaitForProgramMs : kWaitWhenClosingMs;
    for (DWORD waited = 0; waited < wait; waited += 50) ::Sleep(50);
    CleanUpAndTerminate();
}

}  // namespace

bool Interrupted() {
    return g_interrupted != 0;
}

void ThrowIfInterrupted() {
    if (g_interrupted != 0) throw Interruption{};
}

void ExitIfInterrupted() {
    if (g_interrupted != 0) CleanUpAndExit();
}

InterruptCleanup::InterruptCleanup() : previous_(new Previous{}) {
    // Installed once, outside the guard (see g_active), and left: with no clean-up active it
    // hands the event on.
    static const BOOL installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    (void)installed;
    SignalsHeld held;
    previous_->outer = g_active;
    g_active = this;
}

InterruptCleanup::~InterruptCleanup() {
    SignalsHeld held;
    RemoveAll();
    if (g_active == this) g_active = previous_->outer;
    delete previous_;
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
    for (const std::string& f : files_) RemoveFileName(f);
    for (auto d = folders_.rbegin(); d != folders_.rend(); ++d) RemoveFolder(*d);
    files_.clear();
    folders_.clear();
}

void InterruptCleanup::SetMessage(const std::string& message) {
    SignalsHeld held;
    message_ = "\n" + message;
}

SignalsHeld::SignalsHeld() {
    ::EnterCriticalSection(&Guard());
}

SignalsHeld::~SignalsHeld() {
    ::LeaveCriticalSection(&Guard());
}

}  // namespace rpkg::cli

#else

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

bool Interrupted() {
    return false;
}

void ThrowIfInterrupted() {}

void ExitIfInterrupted() {}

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

#endif
