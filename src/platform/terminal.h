// The terminal the command talks to: its standard streams, whether they are a terminal, how wide
// it is and which characters it shows. One rendering per system: terminal_posix.cpp (a tty
// under the locale's character set) and terminal_windows.cpp (the console).
#pragma once

#include <cstddef>

namespace rpkg::os {

// Makes the standard streams carry bytes as they are: on Windows the console shows UTF-8 and no
// line end is rewritten (the files and `-o -` keep their formats' own line ends). Nothing on
// POSIX. Called first thing in main.
void PrepareStandardStreams();

// The standard input (0) or error (2) is a terminal or console.
bool IsTerminal(int fd);
// The width of the terminal on stderr; COLUMNS or 80 where it cannot be asked.
int TerminalColumns();
// Whether texts are shown (and typed) in UTF-8: on Windows always, as PrepareStandardStreams sets
// the console to UTF-8 and the arguments arrive in UTF-8 (the program's code page); on POSIX as
// the locale says.
bool TerminalTakesUtf8();

// Writes the bytes to the standard error at once, past every buffer, allocating nothing: safe
// where a signal handler runs.
void WriteStandardError(const char* bytes, std::size_t size);

}  // namespace rpkg::os
