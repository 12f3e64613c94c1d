// The desktop on Windows: a console program started by a double-click gets a console made for it
// alone: GetConsoleProcessList shows it as the only process attached, and the console's window
// names it as its owner. Text files end their lines with CR LF, which the system's editors
// expect.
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
    if (::GetConsoleProcessList(processes, 2) != 1) return false;
    // The system names the process a console was made for as its window's owner; a console
    // that another program keeps (Wine's on a Unix terminal) has none, or that program.
    const HWND window = ::GetConsoleWindow();
    DWORD owner = 0;
    return window != nullptr && ::GetWindowThreadProcessId(window, &owner) != 0 &&
           owner == ::GetCurrentProcessId();
}

const char* TextFileLineEnd() {
    return "\r\n";
}

}  // namespace rpkg::os
