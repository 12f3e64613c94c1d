// The terminal on Windows: the console, set to UTF-8, its streams in binary mode.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "platform/terminal.h"

namespace rpkg::os {

// The code pages apply to a console only. Binary mode is set per descriptor and also stops the C
// runtime from ending input at a Ctrl+Z byte.
void PrepareStandardStreams() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
}

bool IsTerminal(int fd) {
    const HANDLE h = ::GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
    // GetConsoleMode succeeds only for a console handle, so a stream redirected to a file or pipe
    // gives false.
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both window edges are inclusive: Left 0 and Right 119 make 120 columns.
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

bool TerminalTakesUtf8() {
    return true;
}

void WriteStandardError(const char* bytes, std::size_t size) {
    // WriteFile requires this address when its last argument is null; the count is not read.
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size), &written,
                nullptr);
}

}  // namespace rpkg::os
