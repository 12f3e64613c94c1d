// Interrupts on POSIX: SIGINT, SIGTERM, SIGHUP and SIGPIPE. The handler runs the action, then
// puts the default disposition back and raises the signal again: it is held until the handler
// returns and then ends the process as it would have without us.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/interrupts.h"

namespace rpkg::os {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The action the handler runs; set and put back with the signals blocked.
volatile InterruptAction g_action = nullptr;

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

void SetDefaultDisposition(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
}

extern "C" void OnSignal(int signal) {
    const int savedErrno = errno;
    if (const InterruptAction action = g_action) action();
    SetDefaultDisposition(signal);
    ::raise(signal);
    errno = savedErrno;
}

}  // namespace

struct OnInterrupt::Previous {
    struct sigaction actions[kSignalCount];
    bool installed[kSignalCount];
    InterruptAction action;
};

OnInterrupt::OnInterrupt(InterruptAction action) : previous_(new Previous{}) {
    InterruptsHeld held;
    previous_->action = g_action;
    g_action = action;
    struct sigaction handler {};
    handler.sa_handler = OnSignal;
    handler.sa_mask = HandledSignals();  // one action at a time
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction& was = previous_->actions[i];
        previous_->installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &was) != 0) continue;
        if (was.sa_handler == SIG_IGN) continue;
        previous_->installed[i] = ::sigaction(kSignals[i], &handler, nullptr) == 0;
    }
}

OnInterrupt::~OnInterrupt() {
    InterruptsHeld held;
    for (int i = 0; i < kSignalCount; ++i) {
        if (previous_->installed[i]) ::sigaction(kSignals[i], &previous_->actions[i], nullptr);
    }
    g_action = previous_->action;
    // A signal that came meanwhile is delivered when `held` ends, to the previous disposition.
}

static_assert(sizeof(sigset_t) <= sizeof(unsigned char[128]), "InterruptsHeld keeps a sigset_t");

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = HandledSignals();
    ::sigprocmask(SIG_BLOCK, &set, new (saved_) sigset_t);
}

InterruptsHeld::~InterruptsHeld() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

bool StopRequested() {
    return false;
}

void ExitAsInterrupted() {
    std::fflush(stdout);
    SetDefaultDisposition(SIGINT);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGINT);
    std::_Exit(128 + SIGINT);  // not reached
}

bool InterruptRemovesOpenFiles() {
    return false;
}

}  // namespace rpkg::os
