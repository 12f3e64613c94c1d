// How the system's failures reach the command and the library. The library's file layer speaks
// Windows error codes on every system (the real ones on Windows, its POSIX rendering's
// translation of errno elsewhere); the command speaks errno values on every system. errors.cpp
// maps between the two, both ways, and gives the one text of an error; the rest has one
// rendering per system: errors_posix.cpp and errors_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace rpkg::os {

// The C runtime's errno for a Windows error code (0 for none, EIO for one it has no better word
// for). A file that another program holds open (a sharing violation) comes back as EBUSY.
int ErrnoFromSystemError(std::uint32_t code);
// The Windows error code for an errno value, as the file layer's POSIX rendering reports it
// (ERROR_WRITE_FAULT for one it has no better code for).
std::uint32_t SystemErrorFromErrno(int error);

// The system's own words for an errno value ("No space left on device" for ENOSPC), so that a
// message tells the user what actually went wrong rather than a guess of ours. EBUSY where open
// files are locked (OpenFilesAreLocked) says that another program has the file open.
std::string SystemErrorText(int error);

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
