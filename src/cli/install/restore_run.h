// The run of rpkg restore, for the commands that put an original back the same way: rpkg
// uninstall restores through it.
#pragma once

#include <string>

#include "common/outcome.h"

namespace rpkg::cli {

struct RestoreOptions {
    std::string package;
};

// What a restore did.
struct RestoreReport {
    std::string package;  // the file restored: a link's target, not the link
    std::string backup;
    // The backup was only another name of the package, left by a patch run stopped before it
    // changed the package: that name was removed, and the package was never changed.
    bool removedSecondName = false;
};

// rpkg restore with these options: what it did, or why nothing was changed. The notes on what
// interrupted runs left go to `listener`.
Result<RestoreReport> RunRestore(const RestoreOptions& options, RunListener& listener);

}  // namespace rpkg::cli
