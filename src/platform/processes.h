// Processes by their number, for the files a run names after itself: a later run can then tell
// a file whose run is gone (killed, or the machine went down) from one a live run is writing.
// One rendering per system: processes_posix.cpp and processes_windows.cpp.
#pragma once

namespace rpkg::os {

// The number of the running process.
unsigned long CurrentProcess();

// True only when the system says that no process of that number runs (or may be looked at by
// anyone): a process of another user that runs counts as running.
bool ProcessIsGone(unsigned long process);

}  // namespace rpkg::os
