// A file copied into a new file, step by step: the backup's copy, where the system allows no
// second name for the package, and the package's owner and mode handed on to the file that
// takes its place. One rendering per system: copy_posix.cpp (copy_file_range or read and write,
// fsync, fchown and fchmod) and copy_windows.cpp (CopyFileExW and FlushFileBuffers; a new file's
// security comes from its folder, as for any new file there, so there is no owner or mode to
// hand on).
//
// The caller takes the steps in order, and between them registers and forgets the temporary
// name, so that a copy that fails or is interrupted leaves nothing behind.
#pragma once

#include <memory>
#include <string>

namespace rpkg::os {

// How a step about a file went: done, or where it stopped.
enum class FileStep {
    kDone,
    kCannotOpen,     // the file could not be opened (`error` says why)
    kCannotExamine,  // it opened, but what it is could not be told
    kNotRegular,     // it is a folder, a device, a pipe, ...
    kOwnerRefused,   // the system would not give the file its new owner
    kModeRefused,    // nor its new permission bits
};

class FileCopy {
  public:
    FileCopy();
    // Closes what is still open; removes no name.
    ~FileCopy();
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    // Opens the file to copy: a regular file, a link followed. Opening a FIFO does not block.
    FileStep OpenSource(const std::string& from, int& error);
    // Creates the new file `prefix` + six letters or digits, a name that did not exist.
    bool CreateTemporary(const std::string& prefix, std::string& path, int& error);
    // Copies the source's bytes into the new file. `stop` is asked as the copy goes; once it says
    // yes, the copy ends and fails. False with `error` 0 when the source ended early.
    bool CopyBytes(bool (*stop)(), int& error);
    // Gives the new file the source's permission bits and, where the system lets us, its owner
    // and group (POSIX). kCannotExamine when the new file could not be examined.
    FileStep GiveSourcesOwnerAndMode(int& error);
    // Puts the new file's bytes on the disk.
    bool Sync(int& error);
    // Closes the new file; a write may fail only here.
    bool Close(int& error);

  private:
    struct Files;
    std::unique_ptr<Files> files_;
};

// Gives the regular file `to` (a link is not followed) the owner, group and permission bits of
// the file `from` leads to, on POSIX; nothing on Windows. The owner is required: a chown the
// system refuses is kOwnerRefused, with the owner it was to be in `owner`, unless the owner
// already matches (only the group then differs). kCannotExamine with `fromUnknown` when `from`
// could not be examined; the other failures are about `to`.
FileStep HandOnOwnerAndMode(const std::string& from, const std::string& to, int& error,
                            unsigned long& owner, bool& fromUnknown);

}  // namespace rpkg::os
