/*
 * Runs test bodies in forked processes and hands back their raw wait status. A Child is reaped
 * once, by Wait, Kill or its destructor, and a Pipe lets both sides agree on an order of steps.
 * Calls interrupted by a signal are repeated.
 */
#include "support/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace rpkgtest {

int RunInChild(const std::function<int()>& body) {
    Child child(body);
    return child.Wait();
}

Child::Child(const std::function<int()>& body) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int code = kChildFailed;
        try {
            code = body();
        } catch (...) {
        }
        // Ends the child without running the parent's exit handlers or flushing its copied stdio
        // buffers. A body that throws arrives here with kChildFailed.
        _exit(code);
    }
}

Child::~Child() {
    if (pid_ > 0) Kill();
}

int Child::Wait() {
    int status = 0;
    if (pid_ <= 0) return status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped, so a later Wait or Kill returns 0 and cannot touch a reused pid.
    pid_ = -1;
    return status;
}

int Child::Kill() {
    if (pid_ <= 0) return 0;  // never kill(-1): that is every process we may signal
    kill(pid_, SIGKILL);
    return Wait();
}

Pipe::Pipe() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

Pipe::~Pipe() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
}

void Pipe::Send(char c) {
    while (write(fds_[1], &c, 1) < 0 && errno == EINTR) {
    }
}

char Pipe::Receive() {
    char c = 0;
    ssize_t n;
    while ((n = read(fds_[0], &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? c : 0;
}

void Pipe::CloseSendingEnd() {
    close(fds_[1]);
    // Keeps the destructor from closing the descriptor twice.
    fds_[1] = -1;
}

bool NobodyIds(unsigned& uid, unsigned& gid) {
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr) return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
}

bool BecomeNobody(std::string& why) {
    unsigned uid = 0, gid = 0;
    if (geteuid() != 0) {
        why = "the tests do not run as root, so they cannot switch to another user";
        return false;
    }
    if (!NobodyIds(uid, gid)) {
        why = "there is no user \"nobody\" to switch to";
        return false;
    }
    // Groups go first, because after setuid the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        why = "cannot switch to the user \"nobody\"";
        return false;
    }
    return true;
}

}  // namespace rpkgtest
