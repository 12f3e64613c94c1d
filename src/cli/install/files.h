// The files a command reads and the outputs it writes: an output never appears half written,
// neither to a reader while it is written nor after a failure or a crash.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

#include "common/outcome.h"
#include "install/paths.h"
#include "platform/names.h"
#include "rpkgpatch/file.h"

namespace rpkg::cli {

// ---- inputs ----

// The whole file; false with what is wrong in `problem` ("is a folder, not a file", ...). The
// path "-" is the standard input, read to its end.
bool ReadFile(const std::string& path, std::string& bytes, std::string& problem);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);  // anything at the path, a dangling link included

// ---- outputs ----

// What stood at an output's path when a run checked it: nothing, or the file or folder of this
// identity, the only one the run may replace.
struct CheckedTarget {
    bool exists = false;
    os::FileIdentity identity;
};
// Looks at `path` now; false with `error` set when what is there cannot be told.
bool CheckTarget(const std::string& path, CheckedTarget& checked, int& error);

// Gives a finished output that could not take its name a name beside it that nothing holds, out
// of the shapes of temporary files that a later run would clean up: the target's name with
// ".new" before its extension ("out.new.txt", then "out.new-2.txt", ...). Returns the name it
// has now: the one it had where no other could be given.
std::string KeepAsNew(const std::string& made, const std::string& target);

// Writes an output file: the bytes go to a fresh temporary file beside the target, which then
// takes the target's place in one rename, so that a failed run never leaves half a file and a
// reader never sees one. The bytes reach the disk before the rename, and the rename itself
// after it where the system allows, so that a crash leaves the old file or the whole new one.
// An existing target is refused unless replacing was asked for; then only the file that stood
// there when the run checked it is replaced. A file or folder that takes the name meanwhile is
// left as it is: the run fails and keeps its output under a name it gives (KeepAsNew).
class StagedOutput {
  public:
    StagedOutput(std::string target, bool replace);
    ~StagedOutput();  // removes the temporary file unless committed
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Checks the target and creates the temporary file; what interrupted runs left beside the
    // target is removed, and said to `listener`. The target "-" is the standard output: nothing
    // is created, the bytes go out as they are written, and the commands' report lines go to
    // the standard error from here on.
    Status Open(RunListener& listener);
    // For a run that checked the target long before it opens the output (a pack, checked before
    // it is made): what stood there then is all that may be replaced, and Open does not look
    // again. Before Open.
    void TargetAsChecked(const CheckedTarget& checked) {
        checked_ = checked;
        checkedByCaller_ = true;
    }
    bool ToStandardOutput() const { return target_ == "-"; }
    // The temporary file; empty for the standard output.
    const std::string& TempPath() const { return temp_; }
    Status Write(const std::string& bytes);  // replaces the temporary file's contents
    Status Append(std::string_view bytes);   // adds to the end of the temporary file
    // Syncs the temporary file to the disk, renames it over the target and syncs the folder.
    Status Commit();

  private:
    Status PutInPlace();

    std::string target_, temp_;
    bool replace_;
    CheckedTarget checked_;
    bool checkedByCaller_ = false;
    // Marks the temporary file as this run's own; declared before the file, so that its lock
    // file goes after the file does.
    RunLock mark_;
    // The temporary file, open from its creation to the commit: a sync through it reaches
    // whatever wrote the file by its name, whatever the file's mode lets us open. It shares
    // reading and writing with those writers, and is removed unless committed.
    rpkgpatch::WritableFile file_;
};

// Six letters or digits, as a unique name's tail.
std::string RandomSuffix();

// Adds -o/--output and --force to a subcommand.
void AddOutputOptions(CLI::App* cmd, std::string& output, bool& force, const std::string& what);

}  // namespace rpkg::cli
