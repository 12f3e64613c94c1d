// Outputs that never hit inputs: a command's -o may not name one of the files it reads, nor the
// backup or the lock file of a package it reads, whatever --force says. Writing a template over
// the package, or anything over PACKAGE.bak, would destroy the only original; writing over the
// lock file would let a second run in beside one that holds it.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"

namespace rpkg::cli {

struct CommandInputs {
    std::vector<std::string> files;     // every file the command reads ("-" is left out)
    std::vector<std::string> packages;  // the packages among them: their backup and lock too
};

// Refused ("OUTPUT: is an input of this command ...") when `output` names one of the inputs (the
// same file under any name, links followed) or a package's backup or lock file (by name, present
// or not). The standard output ("-") is never an input.
Status OutputSparesInputs(const std::string& output, const CommandInputs& inputs);

}  // namespace rpkg::cli
