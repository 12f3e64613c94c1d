#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "paths.h"
#include "terminal.h"

namespace rpkg::cli {

// ---- inputs ----

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& problem) {
    if (IsDirectory(path)) {
        problem = "is a folder, not a file";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        problem = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        problem = "cannot read it";
        return false;
    }
    return true;
}

// ---- outputs ----

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Puts the folder's entries on the disk, so that a rename in it outlasts a crash. Where the
// folder cannot be opened for it, or its file system syncs no folders, there is nothing more to
// do; false with errno set only when the sync itself failed.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

OutputFile::OutputFile(std::string command, std::string target, bool replace)
    : command_(std::move(command)), target_(std::move(target)), replace_(replace) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool OutputFile::Open() {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The rename goes to the file the link names; the link stays a link.
        char* real = ::realpath(target_.c_str(), nullptr);
        if (real == nullptr) {
            Fail(command_,
                 target_ + ": is a link that leads nowhere (" + std::strerror(errno) + ")");
            return false;
        }
        target_ = real;
        std::free(real);
    }
    if (::stat(target_.c_str(), &st) == 0) {
        // The new file takes the old one's place by a rename, which must never replace a
        // folder, a device or a pipe.
        if (!S_ISREG(st.st_mode)) {
            Fail(command_, target_ + ": is not a regular file; the output must be one");
            return false;
        }
        if (!replace_) {
            Fail(command_, target_ + ": exists already; pass --force to replace it");
            return false;
        }
    }
    std::string pattern = target_ + ".tmp-XXXXXX";
    const int fd = ::mkstemp(&pattern[0]);
    if (fd < 0) {
        Fail(command_, target_ + ": cannot create a file beside it: " + std::strerror(errno));
        return false;
    }
    // The file gets the permissions a new file of the user gets, not mkstemp's private ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    temp_ = pattern;
    return true;
}

bool OutputFile::Write(const std::string& bytes) {
    FILE* f = std::fopen(temp_.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
    if (!ok) Fail(command_, target_ + ": cannot write it: " + std::strerror(errno));
    return ok;
}

bool OutputFile::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail(command_,
                 target_ + ": cannot write it: " + SystemErrorText(n < 0 ? errno : ENOSPC));
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool OutputFile::Commit() {
    // A rename that reached the disk before the bytes would leave an empty or partial file
    // under the target's name after a crash.
    if (::fsync(fd_) != 0) {
        Fail(command_, target_ + ": cannot write it to the disk: " + SystemErrorText(errno));
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        Fail(command_, target_ + ": cannot put it in place: " + std::strerror(errno));
        return false;
    }
    committed_ = true;
    if (!SyncFolder(FolderOf(target_))) {
        Fail(command_, target_ + ": is in place, but its folder cannot be written to the disk: " +
                           SystemErrorText(errno));
        return false;
    }
    return true;
}

void AddOutputOptions(CLI::App* cmd, std::string& output, bool& force, const std::string& what) {
    cmd->add_option("-o,--output", output, what)->required();
    cmd->add_flag("--force", force,
                  "replace the output file if it exists (it is never appended to)");
}

}  // namespace rpkg::cli
