// What the command asks of the system about names: what a path names, links, renames, temporary
// names, a folder's names, folders and their permissions, the program's own file. One rendering
// per system: names_posix.cpp and names_windows.cpp; names.cpp builds on them what is the same on
// both (extensions, folder trees).
//
// Paths are UTF-8 everywhere. On Windows they are widened for the system's wide calls, and the
// program's manifest makes UTF-8 the process's code page, so that the library's ANSI calls and
// the C runtime take the same strings. Failures come back as errno values on both systems (a
// Windows error is translated, see errors.h), so that the command tests and reports them one
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rpkg::os {

enum class FileKind { kMissing, kRegular, kFolder, kLink, kOther };

// What the path names, a link not followed; kMissing with `error` set when it cannot be told.
FileKind KindOfName(const std::string& path, int& error);
// What the path leads to, a link followed.
FileKind KindOfTarget(const std::string& path, int& error);

// True when both paths name the same file (links followed).
bool SameFile(const std::string& a, const std::string& b);
// True when `name` itself is another name of the file `path` leads to: a link named `name` is
// not followed on POSIX, so that a link to the file does not count as the file.
bool IsAnotherNameOf(const std::string& path, const std::string& name);

// The absolute path with every link resolved; false with `error` set.
bool ResolvePath(const std::string& path, std::string& resolved, int& error);

// The folder part of a path ("." for a bare name, "/" for the root, "C:\" for a drive's root).
std::string FolderOf(const std::string& path);
// The last name of a path, after its last folder separator (and after a drive, "C:name"):
// empty when the path ends in a separator.
std::string LastName(const std::string& path);
// The extension of the last name, from its last '.' on (".po", "." for "name."); empty when it
// has none, for a name that only begins with one (".po") and for "." and "..".
std::string ExtensionOf(const std::string& path);
// Where the last folder separator of the path is, or npos: '/' (and '\' on Windows).
std::size_t LastSeparator(const std::string& path);
// Whether '\' separates folders (Windows) rather than being a character of a name.
bool BackslashSeparatesFolders();
// `name` in `folder`: the name alone for no folder or "."; no second separator after one that
// ends the folder (a root, "out/").
inline std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return LastSeparator(folder) == folder.size() - 1 ? folder + name : folder + "/" + name;
}

// Puts a folder's entries on the disk, so that a rename in it outlasts a crash. Where the folder
// cannot be opened for it, or its system syncs no folders (Windows journals them), there is
// nothing to do; false with errno set only when the sync itself failed.
bool SyncFolder(const std::string& folder);

// Removes a file's name; false with `error` set. Safe in a signal handler.
bool RemoveName(const std::string& path, int& error);
// Removes an empty folder; false when it cannot. Safe in a signal handler.
bool RemoveFolder(const std::string& path);
// Removes the name and, for a folder, everything in it first; a link is removed, never followed.
// True when nothing is left (a missing name included); false with `error` set at the first name
// that could not be removed.
bool RemoveTree(const std::string& path, int& error);

// What tells one file or folder from every other: device and inode (POSIX), volume serial
// number and file index (Windows). An inode number (or a file index on volumes other than
// NTFS, whose index carries a sequence number) is given again to the next file made once its
// file is gone, so the kind and the time the file was made (where the file system keeps it) are
// part of it too.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t made = 0;  // the system's own count of time; 0 where unknown
    bool folder = false;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index && made == other.made &&
               folder == other.folder;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};
// The identity of what the path names, a link not followed; false with `error` set.
bool IdentityOf(const std::string& path, FileIdentity& identity, int& error);

// Renames `from` over `to` in one step: `to` names either the old file or the new one.
bool RenameOver(const std::string& from, const std::string& to, int& error);
// Gives the file or folder `from` the name `to` unless `to` exists (EEXIST): `to` then names the
// whole file or nothing, and never loses a file it named. Where the file system has no rename
// that refuses to replace, a file gets its new name as a link and loses the old one; ENOTSUP
// where it has neither (and for a folder, which takes no links, where it has no such rename).
// On Windows the rename is on the disk when the call returns; on POSIX SyncFolder puts it there.
bool RenameNoReplace(const std::string& from, const std::string& to, int& error);
// Gives `from` the name `to` in place of the file or folder `expected`, which `to` named when
// the caller checked it, and never in place of anything else: EEXIST when `to` names another
// file or folder now, which keeps its name, and `from` keeps its own. Where the system swaps two
// names in one step (Linux), `to` names the old file or the new one throughout; elsewhere the
// old one is moved aside first, and for that moment `to` names nothing. When `to` names nothing
// any more, `from` takes the name as RenameNoReplace gives it. `replaced` says where the old file
// lies afterwards, for the caller to remove: `from`'s name or the name beside it that it was
// moved aside to; empty when no file was replaced.
bool RenameOverSame(const std::string& from, const std::string& to, const FileIdentity& expected,
                    std::string& replaced, int& error);
// Why a file cannot be renamed over, asked once such a rename failed: EBUSY when another
// program holds it open so that it cannot be replaced (Windows), EACCES when this user may not
// replace it (Windows: a read-only file, or one its security lets this user not delete; POSIX:
// its folder is not writable), 0 when neither is the cause.
int WhyNotReplaceable(const std::string& path);
// For tests: a function called with `to` right before each rename of RenameNoReplace and
// RenameOverSame, so that a test can make a file appear between a run's checks and its rename;
// null (the default) for none.
using BeforeRenameHook = void (*)(const std::string& to);
void SetBeforeRenameHook(BeforeRenameHook hook);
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
// Every name in the tree under `folder`, files and folders, as paths relative to it with '/'
// between the names: each folder's names sorted, a folder before what it holds. A link is listed,
// never followed. False with `error` set when a folder of the tree cannot be listed.
bool ListTree(const std::string& folder, std::vector<std::string>& paths, int& error);

// The size in bytes of the regular file the path leads to (a link followed); false with `error`
// set when it cannot be examined or is not a regular file (EISDIR for a folder).
bool SizeOfFile(const std::string& path, std::uint64_t& size, int& error);

// Free bytes for an unprivileged user on the volume of `folder`, and whether it is read-only;
// false when it cannot be told.
bool VolumeSpace(const std::string& folder, std::uint64_t& available, bool& readOnly);

// Creates a folder with the permission bits `mode` (POSIX; as any new folder on Windows).
bool CreateFolder(const std::string& path, unsigned mode, int& error);
// Creates the folder and whichever of its parents are missing, each as any new folder (the
// umask applies on POSIX). True when the path is a folder, made now or before; ENOTDIR when the
// path or a folder on the way is something else.
bool CreateFolderWithParents(const std::string& path, int& error);
// Whether a new file can be made in the folder (POSIX: write and search permission); false with
// `error` set.
bool FolderAcceptsFiles(const std::string& folder, int& error);
// The file's permission bits (POSIX; 0 on Windows); false when it cannot be examined.
bool ModeOf(const std::string& path, unsigned& mode);
// Gives the file the permission bits `mode` (POSIX; nothing on Windows).
bool SetMode(const std::string& path, unsigned mode, int& error);
// Whether another program holds the file open so that it cannot be replaced: the game running
// on Windows, where an open file cannot be renamed over. Always false on POSIX.
bool InUseByAnotherProgram(const std::string& path);

// ---- for names.cpp: one rendering per system ----

// RenameNoReplace without the test's hook.
bool RenameNoReplaceNow(const std::string& from, const std::string& to, int& error);
// Swaps the names of `from` and `to` in one step; false with `error` set, ENOTSUP where the
// system or the file system cannot.
bool ExchangeNames(const std::string& from, const std::string& to, int& error);

// ---- programs ----

// The running program's own file; empty when it cannot be told.
std::string ProgramPath();
// A path that reads the running program's own bytes, to copy it: /proc/self/exe on POSIX, which
// leads to them even when the file was replaced since; the program's file on Windows, where the
// file of a running program cannot be replaced.
std::string RunningProgramImage();
// The file name of a program called `name`: `name` itself (POSIX) or `name`.exe (Windows).
std::string ProgramFileName(const std::string& name);
// A program: executable by someone (POSIX), or an .exe file (Windows).
bool IsProgramFile(const std::string& path);
// What a user types to run the program `name` that is in the current folder: "./name" in a
// POSIX shell, which looks for programs only on PATH; "name" in the Command Prompt, which looks
// in the current folder first.
std::string CommandInCurrentFolder(const std::string& name);

}  // namespace rpkg::os
