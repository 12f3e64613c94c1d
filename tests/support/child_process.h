// Tests that need a second process (a lock held elsewhere, a process that a signal ends, a run
// as another user): the body runs in a forked child and reports through its exit status only,
// never through test assertions, which belong to the parent. POSIX only.
#pragma once

#include <functional>
#include <string>

namespace rpkgtest {

// Exit codes the bodies use.
constexpr int kChildOk = 0;
constexpr int kChildFailed = 1;
constexpr int kChildCannot = 77;  // the body could not set up what it tests (a skip)

// Runs body in a child and waits for it. Returns the wait status (WIFEXITED, WTERMSIG...).
int RunInChild(const std::function<int()>& body);

// A child started now that runs `body` and is waited for by Wait() or Kill().
class Child {
  public:
    explicit Child(const std::function<int()>& body);
    ~Child();  // kills a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int Wait();  // the wait status
    int Kill();  // SIGKILL, then the wait status

  private:
    int pid_;
};

// A pipe to send single bytes between a test and its child: "I hold the lock", "let go".
class Pipe {
  public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void Send(char c = '!');
    // The next byte, or 0 when every sending end is closed.
    char Receive();
    // Closes this process's copy of the sending end, after fork in the receiving process.
    void CloseSendingEnd();

  private:
    int fds_[2];
};

// Drops root for the unprivileged user "nobody" (in a child: there is no way back). False with
// the reason in `why` when the process is not root or there is no such user.
bool BecomeNobody(std::string& why);
// The ids BecomeNobody switches to; false when there is no such user.
bool NobodyIds(unsigned& uid, unsigned& gid);

}  // namespace rpkgtest
