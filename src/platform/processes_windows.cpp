// Processes on Windows: GetCurrentProcessId.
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

}  // namespace rpkg::os
