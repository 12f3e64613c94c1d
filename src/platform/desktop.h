// How the command meets a player at the desktop rather than at a prompt: whether it was started
// by a double-click, in a console window of its own that closes as soon as it ends, and the line
// ends of the text files a player opens. One rendering per system: desktop_posix.cpp and
// desktop_windows.cpp.
#pragma once

namespace rpkg::os {

// True when the program's console is its own alone and its standard input is that console: a
// double-click in the file manager made the console for it (Windows). Never from a prompt (the
// console is shared with the shell), a script or with redirected input; never on POSIX, where a
// terminal outlives the program.
bool StartedInConsoleOfItsOwn();

// The line end of a text file for the system's own editors: "\r\n" on Windows, "\n" on POSIX.
const char* TextFileLineEnd();

}  // namespace rpkg::os
