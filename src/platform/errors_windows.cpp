// The system's failures on Windows: the thread's last error code put into errno's words, and a
// file that another program holds open, which cannot be renamed over or removed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>

#include "platform/errors.h"

namespace rpkg::os {

void ClearLastError() {
    errno = 0;
    ::SetLastError(0);
}

int LastFileError() {
    // The file layer's Windows rendering is the system's API, which says what went wrong in the
    // thread's last error; the C runtime's own calls say it in errno.
    const int translated = ErrnoFromSystemError(::GetLastError());
    return translated != 0 ? translated : errno;
}

bool OpenFilesAreLocked() {
    return true;
}

}  // namespace rpkg::os
