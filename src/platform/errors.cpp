// Errors between the two vocabularies: Windows error codes (the library's file layer) and errno
// values (the command, and POSIX itself), and the one text of an error. Pure functions of
// numbers, the same on every system; the Windows codes are the library's own constants.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

#include "rpkgpatch/platform.h"

namespace rpkg::os {
namespace {

namespace pf = rpkgpatch::platform;

// Codes only Windows itself gives, which the library's file layer has no constant for.
constexpr std::uint32_t kInvalidFunction = 1;
constexpr std::uint32_t kOutOfMemory = 14;
constexpr std::uint32_t kInvalidDrive = 15;
constexpr std::uint32_t kWriteProtect = 19;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kBadNetPath = 53;
constexpr std::uint32_t kInvalidName = 123;
constexpr std::uint32_t kDirectory = 267;
constexpr std::uint32_t kTooManyLinks = 1142;
constexpr std::uint32_t kUserMappedFile = 1224;

}  // namespace

int ErrnoFromSystemError(std::uint32_t code) {
    switch (code) {
        case pf::ERROR_SUCCESS:
            return 0;
        case pf::ERROR_FILE_NOT_FOUND:
        case pf::ERROR_PATH_NOT_FOUND:
        case kInvalidName:
        case kBadNetPath:
        case kInvalidDrive:
            return ENOENT;
        case pf::ERROR_ACCESS_DENIED:
        case kWriteProtect:
            return EACCES;
        case pf::ERROR_INVALID_HANDLE:
            return EBADF;
        case pf::ERROR_SHARING_VIOLATION:
        case kLockViolation:
        case kUserMappedFile:
            return EBUSY;
        case pf::ERROR_FILE_EXISTS:
        case pf::ERROR_ALREADY_EXISTS:
            return EEXIST;
        case pf::ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case pf::ERROR_DISK_FULL:
        case pf::ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case kInvalidFunction:
        case pf::ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        case kTooManyLinks:
            return EMLINK;
        case pf::ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case kDirectory:
            return ENOTDIR;
        case pf::ERROR_NOT_ENOUGH_MEMORY:
        case kOutOfMemory:
            return ENOMEM;
        case pf::ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case pf::ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            // ERROR_WRITE_FAULT and ERROR_READ_FAULT among them: the file layer's POSIX
            // rendering gives them for every errno it has no code for.
            return EIO;
    }
}

std::uint32_t SystemErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return pf::ERROR_SUCCESS;
        case ENOENT:
            return pf::ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return pf::ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ENXIO:  // a socket, or a FIFO opened for writing that has no reader
            return pf::ERROR_ACCESS_DENIED;
        case EBADF:
            return pf::ERROR_INVALID_HANDLE;
        case ENOMEM:
            return pf::ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV:
            return pf::ERROR_NOT_SAME_DEVICE;
        case ENOSPC:
#ifdef EDQUOT  // the C runtime of Windows has no quotas
        case EDQUOT:
#endif
        case EFBIG:
            return pf::ERROR_DISK_FULL;
        case EEXIST:
            return pf::ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return pf::ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return pf::ERROR_FILENAME_EXCED_RANGE;
        case EINVAL:
            return pf::ERROR_INVALID_PARAMETER;
        default:
            return pf::ERROR_WRITE_FAULT;
    }
}

std::string SystemErrorText(int error) {
    // What a sharing violation becomes: the game, or another program, has the file open.
    if (error == EBUSY && OpenFilesAreLocked()) {
        return "it is open in another program; close the game and try again";
    }
    return std::strerror(error);
}

}  // namespace rpkg::os
