// Interrupts on Windows: console control events. The handler, installed once, runs on a thread
// of its own beside the program; it raises the flag StopRequested reads, gives the program time
// to let go of its files and end itself, and otherwise runs the action and ends the process.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

#include "platform/interrupts.h"

namespace rpkg::os {
namespace {

constexpr DWORD kInterruptedExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT, as Ctrl-C ends a program
// Ctrl-C waits for as long as the longest step may take; a closing console allows five seconds.
constexpr DWORD kWaitForProgramMs = 5000;
constexpr DWORD kWaitWhenClosingMs = 3000;

// Read by the handler without the guard: the system holds its own console lock while it calls
// the handler, and the program may be waiting for that lock (SetConsoleCtrlHandler) while it
// holds the guard.
volatile InterruptAction g_action = nullptr;
volatile LONG g_interrupted = 0;

// Held by InterruptsHeld and by the handler while it runs the action. Recursive, as scopes nest.
CRITICAL_SECTION& Guard() {
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION s;
        ::InitializeCriticalSection(&s);
        return &s;
    }();
    return *section;
}

// From the handler's thread, while the program's thread may hold a lock of the C runtime that
// ending the process normally would wait for: the process ends at once.
[[noreturn]] void RunActionAndTerminate() {
    ::EnterCriticalSection(&Guard());
    if (const InterruptAction action = g_action) action();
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
    if (g_action == nullptr) return FALSE;  // nothing of ours to remove: the system ends it
    ::InterlockedExchange(&g_interrupted, 1);
    const DWORD wait =
        event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kWaitForProgramMs : kWaitWhenClosingMs;
    for (DWORD waited = 0; waited < wait; waited += 50) ::Sleep(50);
    RunActionAndTerminate();
}

}  // namespace

struct OnInterrupt::Previous {
    InterruptAction action;
};

OnInterrupt::OnInterrupt(InterruptAction action) : previous_(new Previous{}) {
    // Installed once, outside the guard (see g_action), and left: with no action set it hands
    // the event on.
    static const BOOL installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    (void)installed;
    InterruptsHeld held;
    previous_->action = g_action;
    g_action = action;
}

OnInterrupt::~OnInterrupt() {
    InterruptsHeld held;
    g_action = previous_->action;
}

InterruptsHeld::InterruptsHeld() {
    ::EnterCriticalSection(&Guard());
}

InterruptsHeld::~InterruptsHeld() {
    ::LeaveCriticalSection(&Guard());
}

bool StopRequested() {
    return g_interrupted != 0;
}

void ExitAsInterrupted() {
    // From the program's own thread: the C runtime's buffers go out as the process ends.
    std::fflush(stdout);
    ::ExitProcess(kInterruptedExit);
}

bool InterruptRemovesOpenFiles() {
    return true;
}

}  // namespace rpkg::os
