// What the command asks of the operating system beside the file layer: what a name is, links,
// renames, temporary names, a folder's names, the program's own path and the terminal.
//
// Paths are UTF-8 everywhere. On Windows they are widened for the system's wide calls, and the
// program's manifest makes UTF-8 the process's code page, so that the library's ANSI calls and
// the C runtime take the same strings. Failures come back as errno values on both systems (a
// Windows error is translated), so that the commands test and report them one way; a file that
// another program holds open (a sharing violation) comes back as EBUSY.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rpkg::cli {

enum class FileKind { kMissing, kRegular, kFolder, kLink, kOther };

// What the path names, a link not followed; kMissing with `error` set when it cannot be told.
FileKind KindOfName(const std::string& path, int& error);
// What the path leads to, a link followed.
FileKind KindOfTarget(const std::string& path, int& error);

// True when both paths name the same file (links followed).
bool SameFile(const std::string& a, const std::string& b);

// The absolute path with every link resolved; false with `error` set.
bool ResolvePath(const std::string& path, std::string& resolved, int& error);

// The folder part of a path ("." for a bare name, "/" for the root).
std::string FolderOf(const std::string& path);

// Puts a folder's entries on the disk, so that a rename in it outlasts a crash. Where the folder
// cannot be opened for it, or its system syncs no folders (Windows journals them), there is
// nothing to do; false with errno set only when the sync itself failed.
bool SyncFolder(const std::string& folder);

// Removes a file's name; false with `error` set.
bool RemoveName(const std::string& path, int& error);
// Removes an empty folder; false when it cannot.
bool RemoveFolder(const std::string& path);

// Renames `from` over `to` in one step: `to` names either the old file or the new one.
bool RenameOver(const std::string& from, const std::string& to, int& error);
// A second name `to` for the file `from` leads to, never replacing anything (EEXIST when `to`
// exists; EXDEV, EPERM or ENOTSUP when the volume has no such links).
bool HardLink(const std::string& from, const std::string& to, int& error);
// True when the link error says "no link possible here", as opposed to a failure.
bool LinkImpossible(int error);

// Creates an empty file `prefix` + six random letters that did not exist, and closes it.
bool CreateUniqueFile(const std::string& prefix, std::string& path, int& error);
// Creates a folder `prefix` + six random letters, readable by its user only.
bool CreateUniqueFolder(const std::string& prefix, std::string& path, int& error);
// The folder for temporary files: TMPDIR (TEMP on Windows), or the system's.
std::string TemporaryFolder();

// The names in a folder, "." and ".." left out, sorted; false with `error` set.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& error);

// The running program's own file; empty when it cannot be told.
std::string ProgramPath();

// Free bytes for an unprivileged user on the volume of `folder`, and whether it is read-only;
// false when it cannot be told.
bool VolumeSpace(const std::string& folder, std::uint64_t& available, bool& readOnly);

// Creates a folder with the permission bits `mode` (POSIX; as any new folder on Windows).
bool CreateFolder(const std::string& path, unsigned mode, int& error);
// A program: executable by someone (POSIX), or an .exe file (Windows).
bool IsProgramFile(const std::string& path);

// Whether a new file can be made in the folder (POSIX: write and search permission); false with
// `error` set.
bool FolderAcceptsFiles(const std::string& folder, int& error);
// The file's permission bits (POSIX; 0 on Windows); false when it cannot be examined.
bool ModeOf(const std::string& path, unsigned& mode);
// Whether another program holds the file open so that it cannot be replaced: the game running
// on Windows, where an open file cannot be renamed over. Always false on POSIX.
bool InUseByAnotherProgram(const std::string& path);

// Gives the file the permission bits `mode` (POSIX; nothing on Windows).
bool SetMode(const std::string& path, unsigned mode, int& error);

// Makes the standard streams carry bytes as they are: on Windows the console shows UTF-8 and no
// line end is rewritten (the files and `-o -` keep their formats' own line ends). Nothing on
// POSIX. Called first thing in main.
void PrepareStandardStreams();

// The standard input (0) or error (2) is a terminal or console.
bool IsTerminal(int fd);
// The width of the terminal on stderr; COLUMNS or 80 where it cannot be asked.
int TerminalColumns();

// The C runtime's errno for a Windows error code (EIO for one it has no better word for).
int ErrnoFromSystemError(unsigned long code);

}  // namespace rpkg::cli
