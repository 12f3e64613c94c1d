// The copy on POSIX: descriptors held from the open to the close, the bytes copied in the kernel
// where it can (which may share blocks instead of writing them), fsync before the new file gets
// its name, and the owner and mode handed on by fchown and fchmod on the open file.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/copy.h"

namespace rpkg::os {
namespace {

// Opens a file only when it is a regular file; O_NONBLOCK keeps a FIFO from blocking the open.
// The flag does nothing to a regular file, so it is left on.
FileStep OpenRegularFile(const std::string& path, int flags, int& fd, struct stat& st, int& error) {
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return FileStep::kCannotOpen;
    }
    FileStep step = FileStep::kDone;
    if (::fstat(fd, &st) != 0) {
        error = errno;
        step = FileStep::kCannotExamine;
    } else if (!S_ISREG(st.st_mode)) {
        step = FileStep::kNotRegular;
    }
    if (step != FileStep::kDone) {
        ::close(fd);
        fd = -1;
    }
    return step;
}

// The owner and group of `from` given to the open file `fd`, then its mode (a chown clears the
// set-user-ID and set-group-ID bits, so the mode comes second). With `ownerRequired`, a chown
// the system refuses is an error unless the owner already matches.
FileStep ApplyOwnerAndMode(const struct stat& from, int fd, const struct stat& to,
                           bool ownerRequired, int& error) {
    if ((from.st_uid != to.st_uid || from.st_gid != to.st_gid) &&
        ::fchown(fd, from.st_uid, from.st_gid) != 0 && ownerRequired && from.st_uid != to.st_uid) {
        error = errno;
        return FileStep::kOwnerRefused;
    }
    if (::fchmod(fd, from.st_mode & 07777) != 0) {
        error = errno;
        return FileStep::kModeRefused;
    }
    return FileStep::kDone;
}

}  // namespace

struct FileCopy::Files {
    int in = -1;
    int out = -1;
    struct stat source {};
};

FileCopy::FileCopy() : files_(new Files{}) {}

FileCopy::~FileCopy() {
    if (files_->in >= 0) ::close(files_->in);
    if (files_->out >= 0) ::close(files_->out);
}

FileStep FileCopy::OpenSource(const std::string& from, int& error) {
    return OpenRegularFile(from, O_RDONLY, files_->in, files_->source, error);
}

bool FileCopy::CreateTemporary(const std::string& prefix, std::string& path, int& error) {
    std::string name = prefix + "XXXXXX";
    files_->out = ::mkostemp(&name[0], O_CLOEXEC);
    if (files_->out < 0) {
        error = errno;
        return false;
    }
    path = name;
    return true;
}

bool FileCopy::CopyBytes(bool (*stop)(), int& error) {
    const std::uint64_t size = static_cast<std::uint64_t>(files_->source.st_size);
    std::uint64_t done = 0;
    bool inKernel = true;
    std::vector<char> buffer;
    while (done < size) {
        if (stop != nullptr && stop()) {
            error = ECANCELED;
            return false;
        }
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t n;
        if (inKernel) {
            n = ::copy_file_range(files_->in, nullptr, files_->out, nullptr, piece, 0);
            if (n < 0 && done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                inKernel = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(1u << 20);
            n = ::read(files_->in, buffer.data(), std::min(piece, buffer.size()));
            for (ssize_t put = 0; n > 0 && put < n;) {
                const ssize_t w =
                    ::write(files_->out, buffer.data() + put, static_cast<std::size_t>(n - put));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    error = w < 0 ? errno : ENOSPC;
                    return false;
                }
                put += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = 0;
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

FileStep FileCopy::GiveSourcesOwnerAndMode(int& error) {
    struct stat made {};
    if (::fstat(files_->out, &made) != 0) {
        error = errno;
        return FileStep::kCannotExamine;
    }
    // A copy the user makes of a file that is not theirs becomes theirs: no error.
    return ApplyOwnerAndMode(files_->source, files_->out, made, false, error);
}

bool FileCopy::Sync(int& error) {
    if (::fsync(files_->out) == 0) return true;
    error = errno;
    return false;
}

bool FileCopy::Close(int& error) {
    const int rc = ::close(files_->out);
    files_->out = -1;
    if (rc != 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    return true;
}

FileStep HandOnOwnerAndMode(const std::string& from, const std::string& to, int& error,
                            unsigned long& owner, bool& fromUnknown) {
    fromUnknown = false;
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0) {
        error = errno;
        fromUnknown = true;
        return FileStep::kCannotExamine;
    }
    int fd = -1;
    struct stat target {};
    const FileStep opened = OpenRegularFile(to, O_RDONLY | O_NOFOLLOW, fd, target, error);
    if (opened != FileStep::kDone) return opened;
    owner = static_cast<unsigned long>(source.st_uid);
    const FileStep step = ApplyOwnerAndMode(source, fd, target, true, error);
    ::close(fd);
    return step;
}

}  // namespace rpkg::os
