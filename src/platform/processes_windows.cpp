// Processes on Windows: GetCurrentProcessId, and OpenProcess, which fails with
// ERROR_INVALID_PARAMETER for a number no process has; a process that has exited but whose
// handle someone still holds is gone as well.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/processes.h"

namespace rpkg::os {

unsigned long CurrentProcess() {
    return ::GetCurrentProcessId();
}

bool ProcessIsGone(unsigned long process) {
    const HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
    if (h == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    const bool exited = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return exited;
}

}  // namespace rpkg::os
