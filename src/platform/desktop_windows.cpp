// The desktop on Windows: a console program started by a double-click gets a console made for it
// alone, which GetConsoleProcessList shows as the only process attached; text files end their
// lines with CR LF, which the system's editors expect.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/desktop.h"

namespace rpkg::os {

bool StartedInConsoleOfItsOwn() {
    // Input from a file or a pipe is a script's: nobody is there to press a key.
    DWORD mode = 0;
    if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) return false;
    // A prompt's console lists the shell too.
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1;
}

const char* TextFileLineEnd() {
    return "\r\n";
}

}  // namespace rpkg::os

#endif  // _WIN32
