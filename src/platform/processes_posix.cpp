// Processes on POSIX: getpid.
#include <sys/types.h>
#include <unistd.h>

#include "platform/processes.h"

namespace rpkg::os {

unsigned long CurrentProcess() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace rpkg::os
