// The error texts on POSIX: the file layer maps each errno to a Windows error code, and the
// errno a code stands for gives the C library's text.
#ifndef _WIN32

#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "rpkgpatch/platform.h"

namespace rpkgpatch::platform {

std::string ErrorText(std::uint32_t error) {
    int errnoValue = 0;
    switch (error) {
        case ERROR_SUCCESS:
            return std::string();
        case ERROR_FILE_NOT_FOUND:
            errnoValue = ENOENT;
            break;
        case ERROR_PATH_NOT_FOUND:
            errnoValue = ENOTDIR;
            break;
        case ERROR_ACCESS_DENIED:
            errnoValue = EACCES;
            break;
        case ERROR_INVALID_HANDLE:
            errnoValue = EBADF;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
            errnoValue = ENOMEM;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errnoValue = EXDEV;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errnoValue = ENOSPC;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errnoValue = EEXIST;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errnoValue = ENOTEMPTY;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errnoValue = ENAMETOOLONG;
            break;
        case ERROR_INVALID_PARAMETER:
            errnoValue = EINVAL;
            break;
        case ERROR_NOT_SUPPORTED:
            errnoValue = EOPNOTSUPP;
            break;
        case ERROR_SHARING_VIOLATION:
            errnoValue = EBUSY;
            break;
        default:
            // ERROR_WRITE_FAULT and ERROR_READ_FAULT stand for every other errno.
            errnoValue = EIO;
            break;
    }
    return std::strerror(errnoValue);
}

}  // namespace rpkgpatch::platform

#endif
