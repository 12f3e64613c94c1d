// What the layers below the commands returned, said under a command's name: the failures that
// come several at once, and the verdict's findings that a command goes on or stops on.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"
#include "translation/verdict.h"

namespace rpkg::cli {

// Each failure in turn; the code the last one ends the command with.
int FailEach(const std::string& command, const std::vector<Failure>& failures);

// What Acceptable said: errors as failures (said under -q too), the rest as warnings.
void SayFindings(const std::string& command, const std::vector<Finding>& said);

}  // namespace rpkg::cli
