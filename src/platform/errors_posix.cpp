// The system's failures on POSIX: every call already says errno, and no open file holds back a
// rename or a removal.
#include <cerrno>

#include "platform/errors.h"

namespace rpkg::os {

void ClearLastError() {
    errno = 0;
}

int LastFileError() {
    // The file layer's POSIX rendering leaves errno as the failing system call set it.
    return errno;
}

bool OpenFilesAreLocked() {
    return false;
}

}  // namespace rpkg::os
