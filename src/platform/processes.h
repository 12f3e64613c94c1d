// The running process by its number. A number tells nothing of a run in another PID namespace or
// on another machine, so no file's owner is judged by one: a run's temporary names are marked by
// a lock (platform/locks.h). One rendering per system: processes_posix.cpp and
// processes_windows.cpp.
#pragma once

namespace rpkg::os {

// The number of the running process.
unsigned long CurrentProcess();

}  // namespace rpkg::os
