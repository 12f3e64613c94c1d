// How the system's failures reach the command: as errno values on every system, so that the
// command tests and reports them one way. One rendering per system: errors_posix.cpp and
// errors_windows.cpp.
#pragma once

namespace rpkg::os {

// The C runtime's errno for a Windows error code (EIO for one it has no better word for); a POSIX
// error is an errno value already. A file that another program holds open (a sharing
// violation) comes back as EBUSY.
int ErrnoFromSystemError(unsigned long code);

// Forgets the error of an earlier call, before a call of the library's file layer whose error
// LastFileError is to tell.
void ClearLastError();
// What the file layer's last failing call met, as an errno value: the system's error code
// translated on Windows, errno as the failing system call left it on POSIX; 0 when none.
int LastFileError();

// Whether a file that another program holds open refuses to be renamed over or removed, so that
// EBUSY means "open in another program": Windows. POSIX lets such a file go.
bool OpenFilesAreLocked();

}  // namespace rpkg::os
