// Temporary files that go away however a run ends: at the end of the scope, and on SIGINT,
// SIGTERM, SIGHUP and SIGPIPE, after which the signal is raised again so that the process ends
// as the signal says (the shell sees "killed by SIGINT", not an exit code of ours).
//
// On Windows the console's events (Ctrl-C, Ctrl-Break, closing the window, logging off) take
// the place of the signals. Their handler runs beside the program, which lets go of its files
// at the next ThrowIfInterrupted or ExitIfInterrupted; the process then ends with
// STATUS_CONTROL_C_EXIT, as Ctrl-C ends a program there.
//
// What a signal cannot reach (SIGKILL, a power cut) is left to CleanLeftovers in the next run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "platform/interrupts.h"

namespace rpkg::cli {

class RunLock;

// They nest: a clean-up made while another is alive is the active one until it ends, and a signal
// meanwhile removes what both registered. The process is expected to have one thread, or threads
// that block these signals: the lists are changed with the signals blocked in the calling thread,
// which is what keeps the handler from seeing a list half changed.
class InterruptCleanup {
  public:
    // Installs the handlers. A signal whose disposition is "ignore" when the run starts (nohup
    // ignores SIGHUP, a background job of a script ignores SIGINT) stays ignored.
    InterruptCleanup();
    // Removes the files and folders still registered, then puts the previous dispositions back.
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // Registers a file to unlink, or an (empty by then) folder to rmdir after every file.
    // Register a name as soon as the file exists; inside a SignalsHeld scope for no gap at all.
    void AddFile(const std::string& path);
    void AddFolder(const std::string& path);
    // Registers `name` to unlink only while it is still another name of the file `of` names: a
    // backup link of a package the run has not changed yet, which holds nothing of its own,
    // whereas once the rebuilt package has taken the package's name it is the original.
    void AddSecondName(const std::string& name, const std::string& of);
    // Marks `name` as this run's own with a RunLock (install/paths.h) held until the clean-up
    // ends; its lock file is registered to go like the files. A file kept (Keep) loses its mark
    // at once, so that no later run removes it; a folder's stays until the clean-up ends. False
    // with `error` when no lock can be made there: the name is then left unmarked, which only keeps
    // other runs from removing it.
    bool Mark(const std::string& name, int& error);
    // Drops the mark of a name that was not made after all.
    void Unmark(const std::string& name);
    // Forgets a registered name: a file that is to stay (it became the package, or the user
    // is told to look at it). Nothing happens to the file; a file's mark goes.
    void Keep(const std::string& path);
    // Removes everything registered now and forgets it.
    void RemoveAll();
    // What a signal prints on stderr after the clean-up (say, what was left as it was). It
    // starts with a line end, which ends a progress line that may be on the terminal.
    void SetMessage(const std::string& message);

  private:
    friend void RunInterruptCleanup();
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
    struct SecondName {
        std::string name;
        std::string of;
    };
    std::vector<SecondName> secondNames_;
    std::string message_;
    struct Marked {
        std::string name;
        std::unique_ptr<RunLock> lock;
    };
    std::vector<Marked> locks_;
    struct Previous;
    Previous* previous_;
};

// Creates PREFIX + six characters, a file or an empty folder, registers it with `cleanup` in the
// same step for a signal, and marks it as the run's own (InterruptCleanup::Mark). The failure says
// `what` it was for, the name's shape and the system's reason: "cannot create a temporary file
// beside the package (P.rpkg-tmp-XXXXXX): ...".
enum class TemporaryKind { kFile, kFolder };
Result<std::string> CreateRegistered(TemporaryKind kind, const std::string& prefix,
                                     InterruptCleanup& cleanup, const std::string& what);

// Thrown by ThrowIfInterrupted: on Windows, from a step inside a longer job (a callback of the
// patch call, which lets go of its temporary file as the exception passes).
struct Interruption {};

// Whether a console event asked the run to stop (Windows; always false on POSIX, where the
// signal handler does the clean-up at once).
bool Interrupted();
// Throws Interruption when a console event asked the run to stop (Windows; nothing on POSIX).
void ThrowIfInterrupted();
// Removes what is registered and ends the process when a console event asked the run to stop
// (Windows; nothing on POSIX).
void ExitIfInterrupted();

// Blocks the signals InterruptCleanup handles for the scope: a step that creates a file and then
// registers it, or renames a registered file into place and then forgets it, is then one step
// for a signal. Nests; restores the mask it found.
using SignalsHeld = os::InterruptsHeld;

}  // namespace rpkg::cli
