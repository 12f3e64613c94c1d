// Interrupts: what the program does when the user or the system asks it to stop. One rendering
// per system: interrupts_posix.cpp (signals) and interrupts_windows.cpp (console control
// events).
//
// POSIX: SIGINT, SIGTERM, SIGHUP and SIGPIPE run the action in a signal handler, and the signal
// is raised again after it, so that the process ends as the signal says (the shell sees "killed
// by SIGINT", not an exit code of ours). A signal whose disposition is "ignore" when the action
// is installed (nohup ignores SIGHUP, a background job of a script ignores SIGINT) stays ignored.
//
// Windows: a console event (Ctrl-C, Ctrl-Break, closing the console window, logging off, shutting
// down) runs the handler on a thread of its own while the program goes on. The handler raises a
// flag that the program looks at between steps (StopRequested): a file the program still holds
// open cannot be deleted, so the program lets go of it first. When the program does not come by
// such a step soon enough, the handler runs the action itself, with InterruptsHeld held, and ends
// the process, as a console that closes gives it only a few seconds. The process ends with
// STATUS_CONTROL_C_EXIT, as Ctrl-C ends a program there.
#pragma once

#include <memory>

namespace rpkg::os {

// The action: it runs where a signal handler runs, so it makes only calls that are safe there
// (RemoveName, RemoveFolder, WriteStandardError) over data that nobody changes meanwhile.
using InterruptAction = void (*)();

// While one lives, the action runs when the program is asked to stop. They nest: the newest
// action is the one that runs, and the one before it comes back when it ends.
class OnInterrupt {
  public:
    explicit OnInterrupt(InterruptAction action);
    // Puts back what was there before.
    ~OnInterrupt();
    OnInterrupt(const OnInterrupt&) = delete;
    OnInterrupt& operator=(const OnInterrupt&) = delete;

  private:
    struct Previous;
    std::unique_ptr<Previous> previous_;
};

// Holds interrupts back for its scope: POSIX blocks the signals in the calling thread (one that
// comes meanwhile is delivered when the scope ends); Windows takes the lock the handler takes
// before it runs the action. A step that must not be cut in two by the action (a file created
// and then registered for it) runs inside one. Nests; restores what it found.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    alignas(8) unsigned char saved_[128];  // the signal mask found (a sigset_t on POSIX)
};

// Whether the program was asked to stop and has yet to do so (Windows; always false on POSIX,
// where the action runs at once).
bool StopRequested();
// Ends the process as an interrupt ends it, once the C runtime's buffers are written: with
// STATUS_CONTROL_C_EXIT on Windows, by SIGINT on POSIX.
[[noreturn]] void ExitAsInterrupted();

// Whether the action removes files that the program holds open through the library's file
// layer, by their names: Windows, where such a file must then be opened with FILE_SHARE_DELETE.
// On POSIX the signal handler's unlink(2) is bound by no share mode.
bool InterruptRemovesOpenFiles();

}  // namespace rpkg::os
