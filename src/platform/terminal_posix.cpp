// The terminal on POSIX: a tty, its window size from the kernel, its character set from the
// locale.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/terminal.h"
#include "rpkgpatch/platform.h"

namespace rpkg::os {

void PrepareStandardStreams() {}

bool IsTerminal(int fd) {
    return ::isatty(fd) != 0;
}

int TerminalColumns() {
    struct winsize size {};
    if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

bool TerminalTakesUtf8() {
    return rpkgpatch::platform::ConsoleUsesUtf8();
}

void WriteStandardError(const char* bytes, std::size_t size) {
    const ssize_t ignored = ::write(2, bytes, size);
    (void)ignored;
}

}  // namespace rpkg::os
