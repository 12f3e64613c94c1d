// The run of rpkg restore, for the commands that put an original back the same way: rpkg
// uninstall restores through it.
#pragma once

#include <string>

namespace rpkg::cli {

struct RestoreOptions {
    std::string package;
};

// rpkg restore with these options: the exit code, after everything was reported.
int RunRestore(const RestoreOptions& options);

}  // namespace rpkg::cli
