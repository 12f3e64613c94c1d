// The copy on Windows: CopyFileExW from name to name, which asks a callback as it goes and, told
// to stop, removes its partial copy itself; FlushFileBuffers on the new file before it gets its
// name. The new file's security comes from its folder, so there is no owner or mode to hand on.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/copy.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/wide_windows.h"

namespace rpkg::os {
namespace {

struct Stop {
    bool (*asked)();
};

DWORD CALLBACK CopyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                            DWORD, HANDLE, HANDLE, LPVOID data) {
    const Stop* stop = static_cast<const Stop*>(data);
    return stop->asked != nullptr && stop->asked() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace

struct FileCopy::Files {
    std::string from;
    std::string temp;
};

FileCopy::FileCopy() : files_(new Files{}) {}

FileCopy::~FileCopy() = default;

FileStep FileCopy::OpenSource(const std::string& from, int& error) {
    // CopyFileExW opens it; here it is only told what it is.
    switch (KindOfTarget(from, error)) {
        case FileKind::kRegular:
            files_->from = from;
            return FileStep::kDone;
        case FileKind::kMissing:
            return FileStep::kCannotOpen;
        default:
            return FileStep::kNotRegular;
    }
}

bool FileCopy::CreateTemporary(const std::string& prefix, std::string& path, int& error) {
    if (!CreateUniqueFile(prefix, path, error)) return false;
    files_->temp = path;
    return true;
}

bool FileCopy::CopyBytes(bool (*stop)(), int& error) {
    Stop asked{stop};
    BOOL cancel = FALSE;
    if (::CopyFileExW(Wide(files_->from).c_str(), Wide(files_->temp).c_str(), CopyProgress, &asked,
                      &cancel, 0)) {
        return true;
    }
    error = LastErrno();
    return false;
}

FileStep FileCopy::GiveSourcesOwnerAndMode(int&) {
    return FileStep::kDone;
}

bool FileCopy::Sync(int& error) {
    const HANDLE h = ::CreateFileW(Wide(files_->temp).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return false;
    }
    const BOOL ok = ::FlushFileBuffers(h);
    if (!ok) error = LastErrno();
    ::CloseHandle(h);
    return ok != 0;
}

bool FileCopy::Close(int&) {
    return true;  // CopyFileExW and Sync close what they open
}

FileStep HandOnOwnerAndMode(const std::string&, const std::string&, int&, unsigned long&,
                            bool& fromUnknown) {
    fromUnknown = false;
    return FileStep::kDone;
}

}  // namespace rpkg::os
