// Processes on POSIX: getpid, and kill with signal 0, which checks without sending anything.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processes.h"

namespace rpkg::os {

unsigned long CurrentProcess() {
    return static_cast<unsigned long>(::getpid());
}

bool ProcessIsGone(unsigned long process) {
    const auto pid = static_cast<pid_t>(process);
    if (pid <= 0 || static_cast<unsigned long>(pid) != process) return false;
    // EPERM: it runs, under another user.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace rpkg::os
